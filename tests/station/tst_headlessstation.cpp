/*
 * Starts the punchkeep-station program as a child process on a temporary folder and judges it only
 * from outside: its log file, the rows it writes to the databases, the commands a simulated reader
 * peer receives, the libraries it maps, file modes, and how it exits. HeadlessSite holds the
 * folder, the peer and the process together, so that each test starts it with --folder, polls the
 * log until "station started", and then signals it. The tests cover three behaviours. A hang-up
 * makes it reread the reader rows. A termination signal stops it cleanly. A second station or
 * window on the same folder is turned away.
 */
#include "readerpeer.h"
#include "readertable.h"
#include "recordertable.h"
#include "stafftable.h"
#include "stationfolder.h"
#include "tdsrc.h"
#include "testmain.h"

#include <QCoreApplication>
#include <QProcess>

#include <QScopeGuard>

#include <csignal>

#include <sys/stat.h>

// The station without a window, run as its own process on a program folder
// whose reader is a simulated peer on a pseudo-terminal.
class TestHeadlessStation : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void servesSwipesReloadsOnHangupStopsOnTerm();
    void oneStationPerFolderWhicheverKind();
    void personalFilesArePrivateAfterStartUp();
};

namespace {

// When PUNCHKEEP_BIN_DIR is unset the result is just "/" plus the name, so every test here relies
// on the build environment setting it.
QString binary(const QString &name)
{
    return QString::fromLocal8Bit(qgetenv("PUNCHKEEP_BIN_DIR")) + QLatin1Char('/') + name;
}

// The folder named on the command line, with no blank copies of its own: the
// station takes them from beside its program file.
struct HeadlessSite
{
    // Declared first, so it is destroyed last: the destructor body and the process go before the
    // folder is removed.
    QTemporaryDir dir;
    ReaderPeer peer{ReaderPeer::Line::Zt};
    QProcess station;

    // Returns an empty string until the station has created the log, so the polling checks simply
    // keep waiting.
    QString log() const
    {
        QFile file(dir.filePath(QStringLiteral("punchkeep.log")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    bool start()
    {
        // The station's errors appear in the test's own output, which helps when a polled log line
        // never comes.
        station.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        station.start(binary(QStringLiteral("punchkeep-station")), {QStringLiteral("--folder"), dir.path()});
        // Only says the process was launched; readiness is judged by the "station started" log
        // line.
        return station.waitForStarted();
    }
    void signal(int sig) { ::kill(pid_t(station.processId()), sig); }
    // Kills a station still running, for example after a failed check returned early, so no
    // process keeps holding the folder.
    ~HeadlessSite()
    {
        if (station.state() != QProcess::NotRunning) {
            station.kill();
            station.waitForFinished(10000);
        }
    }
};

// A single enabled row for port 1 on the given device; the tests pass mode 1 and mode 2 and expect
// stored swipes to carry the same mode.
ReaderRow readerRow(const QString &device, int mode)
{
    ReaderRow row;
    row.port = 1;
    row.enabled = true;
    row.desc = QStringLiteral("Gate");
    row.mode = mode;
    row.model = 1;
    row.device = device;
    return row;
}

} // namespace

void TestHeadlessStation::servesSwipesReloadsOnHangupStopsOnTerm()
{
    HeadlessSite site;
    QVERIFY(site.peer.open());
    QVERIFY(site.start());
    QTRY_VERIFY_WITH_TIMEOUT(site.log().contains(QStringLiteral("station started")), 20000);
    Tdsrc ds(site.dir.path());
    QVERIFY(ds.open());
    // Saved after start-up, so the station does not use this row until the hang-up below.
    QVERIFY(ReaderTable(ds.src()).save(readerRow(site.peer.devicePath(), 1)));
    StaffRow staff;
    staff.cardNo = 777;
    staff.name = QStringLiteral("Night Guard");
    QVERIFY(StaffTable(ds.src()).save(staff));

    // The row was changed behind the station's back (a desktop station on the same folder).
    site.signal(SIGHUP);
    QTRY_VERIFY_WITH_TIMEOUT(site.log().contains(QStringLiteral("reader rows changed: COM1")), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(site.log().contains(QStringLiteral("COM1 open on")), 20000);

    QVERIFY(site.peer.sendCard(777));
    // Read through the test's own connection, so the count rises only once the station process has
    // committed the swipe.
    QTRY_COMPARE_WITH_TIMEOUT(RecorderTable(ds.att()).count(), 1, 20000);
    QCOMPARE(RecorderTable(ds.att()).newest()->mode, 1);
    // A registered card hears it was recognised.
    QTRY_VERIFY_WITH_TIMEOUT(site.peer.commandTexts().contains("~P1"), 20000);

    // A second hang-up with the mode changed: the next swipe is stored as OUT.
    QVERIFY(ReaderTable(ds.src()).save(readerRow(site.peer.devicePath(), 2)));
    site.signal(SIGHUP);
    // The log keeps every earlier line, so the second reload is detected by the count reaching 2.
    QTRY_COMPARE_WITH_TIMEOUT(site.log().count(QStringLiteral("reader rows changed: COM1")), 2, 20000);
    QVERIFY(site.peer.sendCard(777));
    QTRY_COMPARE_WITH_TIMEOUT(RecorderTable(ds.att()).count(), 2, 20000);
    QCOMPARE(RecorderTable(ds.att()).newest()->mode, 2);

    // No window library is loaded into the process.
    QFile maps(QStringLiteral("/proc/%1/maps").arg(site.station.processId()));
    // The maps file lists every library mapped into the station; finding Qt Core shows the read
    // worked before the Widgets check means anything.
    QVERIFY(maps.open(QIODevice::ReadOnly));
    const QByteArray mapped = maps.readAll();
    QVERIFY(mapped.contains("libQt6Core"));
    QVERIFY(!mapped.contains("libQt6Widgets"));

    // A termination signal must end in a normal exit with code 0, and the station must log that it
    // stopped.
    site.signal(SIGTERM);
    QVERIFY(site.station.waitForFinished(20000));
    QCOMPARE(site.station.exitStatus(), QProcess::NormalExit);
    QCOMPARE(site.station.exitCode(), 0);
    QVERIFY(site.log().contains(QStringLiteral("station stopped")));
}

void TestHeadlessStation::oneStationPerFolderWhicheverKind()
{
    HeadlessSite site;
    QVERIFY(site.start());
    QTRY_VERIFY_WITH_TIMEOUT(site.log().contains(QStringLiteral("station started")), 20000);
    // The text by which a refused process names the running holder, including its process id.
    const QString holder = QStringLiteral("punchkeep-station (process %1)").arg(site.station.processId());

    QProcess second;
    second.start(binary(QStringLiteral("punchkeep-station")), {QStringLiteral("--folder"), site.dir.path()});
    // The second station ends by itself with exit code 1 and names the holder on its error output.
    QVERIFY(second.waitForFinished(20000));
    QCOMPARE(second.exitCode(), 1);
    QVERIFY2(QString::fromLocal8Bit(second.readAllStandardError()).contains(holder), qPrintable(holder));

    // The window on the same folder says who runs there, and starts nothing.
    QProcess window;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    window.setProcessEnvironment(env);
    window.start(binary(QStringLiteral("punchkeep")), {QStringLiteral("--folder"), site.dir.path()});
    QVERIFY(window.waitForStarted());
    QByteArray said;
    // Error output arrives in pieces, so each poll appends what is new to said before searching
    // it.
    QTRY_VERIFY_WITH_TIMEOUT((said += window.readAllStandardError()).contains(holder.toUtf8()), 20000);
    // It waits at its message box; nobody answers it here.
    window.kill();
    QVERIFY(window.waitForFinished(10000));

    // Once the station has stopped, the folder is free for the next one.
    site.signal(SIGTERM);
    QVERIFY(site.station.waitForFinished(20000));
    HeadlessSite next;
    QProcess again;
    again.start(binary(QStringLiteral("punchkeep-station")), {QStringLiteral("--folder"), site.dir.path()});
    QVERIFY(again.waitForStarted());
    // Still running after half a second shows the new station passed the check that made the
    // second one exit.
    QTest::qWait(500);
    QCOMPARE(again.state(), QProcess::Running);
    ::kill(pid_t(again.processId()), SIGTERM);
    QVERIFY(again.waitForFinished(20000));
    QCOMPARE(again.exitCode(), 0);
}

void TestHeadlessStation::personalFilesArePrivateAfterStartUp()
{
    // A umask that lets the group read and write, and files an older build left so.
    const mode_t umaskBefore = ::umask(0002);
    // Restores the umask on every way out of the test, including an early return from a failed
    // check.
    const auto restoreUmask = qScopeGuard([umaskBefore] { ::umask(umaskBefore); });
    HeadlessSite site;
    const QDir dir(site.dir.path());
    // The folder gets the blank databases from beside the programs, under the names the station
    // opens.
    QVERIFY(QFile::copy(binary(QStringLiteral("attend-b.mdb")), dir.filePath(QStringLiteral("attend.mdb"))));
    QVERIFY(QFile::copy(binary(QStringLiteral("sysdat-b.mdb")), dir.filePath(QStringLiteral("sysdat.mdb"))));
    QVERIFY(dir.mkpath(QStringLiteral("photos")));
    QFile snapshot(dir.filePath(QStringLiteral("photos/251208-140509-777.jpg")));
    QVERIFY(snapshot.open(QIODevice::WriteOnly));
    snapshot.close();
    // Gives the permission bits in octal, e.g. 0600 as "600", or "missing" when stat fails, so an
    // absent file shows up in the comparison.
    const auto modeOf = [&dir](const QString &name) {
        struct stat st;
        return ::stat(QFile::encodeName(dir.filePath(name)).constData(), &st) == 0 ? QString::number(st.st_mode & 0777, 8)
                                                                                 : QStringLiteral("missing");
    };
    const QStringList names{QStringLiteral("attend.mdb"), QStringLiteral("sysdat.mdb"), QStringLiteral("photos"),
                            QStringLiteral("photos/251208-140509-777.jpg")};
    for (const QString &name : names)
        QVERIFY(::chmod(QFile::encodeName(dir.filePath(name)).constData(), name == QStringLiteral("photos") ? 0775 : 0664) == 0);

    QVERIFY(site.start());
    QTRY_VERIFY_WITH_TIMEOUT(site.log().contains(QStringLiteral("station started")), 20000);
    QStringList modes;
    // Adds the side files and log, which exist only once the station has opened its databases and
    // started logging.
    for (const QString &name : names + QStringList{QStringLiteral("attend.mdb-wal"), QStringLiteral("attend.mdb-shm"),
                                                    QStringLiteral("sysdat.mdb-wal"), QStringLiteral("punchkeep.log")})
        modes << name + QLatin1Char(' ') + modeOf(name);
    // After start-up every file is owner-only (600) and the photos folder is 700, whatever the
    // modes were before.
    QCOMPARE(modes, (QStringList{QStringLiteral("attend.mdb 600"), QStringLiteral("sysdat.mdb 600"), QStringLiteral("photos 700"),
                                 QStringLiteral("photos/251208-140509-777.jpg 600"), QStringLiteral("attend.mdb-wal 600"),
                                 QStringLiteral("attend.mdb-shm 600"), QStringLiteral("sysdat.mdb-wal 600"),
                                 QStringLiteral("punchkeep.log 600")}));
    site.signal(SIGTERM);
    QVERIFY(site.station.waitForFinished(20000));
}

PUNCHKEEP_TEST_MAIN(TestHeadlessStation, QCoreApplication)
#include "tst_headlessstation.moc"
