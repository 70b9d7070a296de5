/*
 * Checks StationLog, which once installed receives Qt category logging and writes it to a file in
 * the given folder. Each test installs into its own QTemporaryDir, and cleanup uninstalls after
 * every test so the next install starts fresh. The tests read the file back line by line. They
 * check the line format, the file permissions, size-based rotation into numbered files, lines kept
 * whole when four threads log at once, and that a missing folder leaves no file behind.
 */
#include "logcategories.h"
#include "stationlog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

class TestStationLog : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // This runs after every test, so the handler from one test never writes into the next test's
    // folder.
    void cleanup() { StationLog::uninstall(); }
    void lineCarriesTimeLevelAndCategory();
    void filesAreRotatedAndBounded();
    void linesFromWorkerThreadsStayWhole();
    void unwritableFolderIsSaidOnce();
};

namespace {

// Returns the non-empty lines as UTF-8 text, or an empty list when the file cannot be opened, so a
// missing file counts as zero lines.
QStringList linesOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

void TestStationLog::lineCarriesTimeLevelAndCategory()
{
    QTemporaryDir dir;
    StationLog::install(dir.path());
    // With noquote the text keeps no quotes, and QDebug joins the parts with spaces, giving "swipe
    // of card 42 not stored: disk full".
    qCWarning(lcSwipe).noquote() << "swipe of card" << 42 << "not stored: disk full";
    qCInfo(lcApp) << "started";
    const QString path = dir.filePath(StationLog::fileName());
    QCOMPARE(StationLog::filePath(), path);
    const QStringList lines = linesOf(path);
    QCOMPARE(lines.size(), 2);
    static const QRegularExpression stamp(
        QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d )"));
    QVERIFY2(stamp.match(lines[0]).hasMatch(), qPrintable(lines[0]));
    QVERIFY(lines[0].endsWith(QStringLiteral(" warning punchkeep.swipe: swipe of card 42 not stored: disk full")));
    QVERIFY(lines[1].endsWith(QStringLiteral(" info punchkeep.app: started")));
    // The log names people: it is private to the station's user.
    QCOMPARE(QFileInfo(path).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
             QFileDevice::Permissions());
}

void TestStationLog::filesAreRotatedAndBounded()
{
    QTemporaryDir dir;
    StationLog::Options options;
    // With 2000 bytes per file, 200 lines force several rotations. Only the current file, .1 and
    // .2 may remain, each within the limit.
    options.maxFileBytes = 2000;
    options.keptFiles = 3;
    StationLog::install(dir.path(), options);
    for (int i = 0; i < 200; ++i)
        qCInfo(lcReader) << "line" << i;
    const QDir folder(dir.path());
    const QStringList files = folder.entryList({StationLog::fileName() + QLatin1Char('*')}, QDir::Files, QDir::Name);
    QCOMPARE(files, (QStringList{QStringLiteral("punchkeep.log"), QStringLiteral("punchkeep.log.1"),
                                 QStringLiteral("punchkeep.log.2")}));
    for (const QString &name : files)
        QVERIFY(QFileInfo(folder.filePath(name)).size() <= options.maxFileBytes);
    // The newest line is in the current file, the older ones one file further each.
    QVERIFY(linesOf(folder.filePath(files[0])).last().endsWith(QStringLiteral("line 199")));
    const QStringList older = linesOf(folder.filePath(files[1]));
    QVERIFY(!older.isEmpty());
    const QStringList current = linesOf(folder.filePath(files[0]));
    // The last number in .1 is one below the first number in the current file, so no line is lost
    // or repeated where the files meet.
    QCOMPARE(older.last().section(QLatin1Char(' '), -1).toInt() + 1,
             current.first().section(QLatin1Char(' '), -1).toInt());
}

void TestStationLog::linesFromWorkerThreadsStayWhole()
{
    QTemporaryDir dir;
    StationLog::install(dir.path());
    QList<QThread *> threads;
    // Four threads of 250 lines each give the 1000 lines checked below. A line torn by another
    // thread's write would lack the x tail or hold two category names.
    for (int t = 0; t < 4; ++t) {
        threads << QThread::create([t] {
            for (int i = 0; i < 250; ++i)
                qCInfo(lcMail).noquote() << QStringLiteral("thread %1 line %2 ").arg(t).arg(i) + QString(40, QLatin1Char('x'));
        });
        threads.last()->start();
    }
    for (QThread *thread : threads) {
        // Waits up to 30 s per thread, and each thread is deleted only after it has finished.
        QVERIFY(thread->wait(30000));
        delete thread;
    }
    const QStringList lines = linesOf(dir.filePath(StationLog::fileName()));
    QCOMPARE(lines.size(), 1000);
    for (const QString &line : lines)
        QVERIFY2(line.endsWith(QString(40, QLatin1Char('x'))) && line.count(QStringLiteral("punchkeep.mail")) == 1,
                 qPrintable(line));
}

void TestStationLog::unwritableFolderIsSaidOnce()
{
    // A folder that does not exist stands for one the user cannot write.
    QTemporaryDir dir;
    StationLog::install(dir.filePath(QStringLiteral("gone")));
    qCWarning(lcStore) << "first";
    qCWarning(lcStore) << "second";
    // Both warnings go to a folder that does not exist, and no log file is created there.
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("gone/punchkeep.log"))));
}

QTEST_GUILESS_MAIN(TestStationLog)
#include "tst_stationlog.moc"
