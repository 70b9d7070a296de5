// The export and spreadsheet commands of the main window: save dialog, the
// work behind the progress window, the finished file handed to the desktop.
#include "backgroundexport.h"
#include "fileopener.h"
#include "modalanswerer.h"
#include "recordlistmodel.h"
#include "settings.h"
#include "stafftable.h"
#include "stationfolder.h"
#include "swiperow.h"
#include "tdsrc.h"
#include "testmain.h"
#include "station.h"
#include "tpunchkeep.h"
#include "tsetscope.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QStatusBar>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// Dialogs come after exports that a loaded machine may take long over.
constexpr int kDialogWait = 120000;

// Answers the next save dialog with `path`, or cancels it when `path` is
// empty. The dialog fills its folder view after it shows and may reset the
// chosen name meanwhile, so the answer is given again until the dialog closes.
void answerSaveDialog(const QString &path)
{
    auto *timer = new QTimer;
    auto dialog = std::make_shared<QPointer<QFileDialog>>();
    timer->setInterval(50);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, dialog, path, waited = 0, seen = false]() mutable {
        waited += 50;
        if (!seen) {
            *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            seen = !dialog->isNull();
        }
        // Answered: the dialog is closed or gone, and the next one is another's.
        if (seen && (!*dialog || !(*dialog)->isVisible())) {
            timer->stop();
            timer->deleteLater();
            return;
        }
        if (!seen) {
            if (waited > kDialogWait) {
                timer->stop();
                timer->deleteLater();
            }
            return;
        }
        // The dialog's own question (replace the file?) is another's to answer.
        if (QApplication::activeModalWidget() != *dialog)
            return;
        if (path.isEmpty()) {
            (*dialog)->reject();
            return;
        }
        // As a user does it: the name typed into the name field, then Save.
        auto *name = (*dialog)->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        auto *buttons = (*dialog)->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
        if (!name || !buttons || !buttons->button(QDialogButtonBox::Save))
            return;
        name->setText(path);
        buttons->button(QDialogButtonBox::Save)->click();
    });
    timer->start();
}

} // namespace

class TestExportCommands : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void textExportOpensTheFile();
    void failedExportSaysSoAndOpensNothing();
    void stationDatabaseIsRefused();
    void failedWriteKeepsTheEarlierFile_data();
    void failedWriteKeepsTheEarlierFile();
    void cancelledSaveDialogWritesNothing();
    void emptyTableIsRefused();
    void spreadsheetComesBackToTheScope();
    void eventLoopRunsDuringTheWork();

private:
    void addSwipes(TPunchkeep &w, int count);
    void addGuard(Tdsrc &ds);

    QStringList m_opened;
};

void TestExportCommands::init()
{
    m_opened.clear();
    SetFileOpener([this](const QString &path) { m_opened << path; });
}

void TestExportCommands::cleanup()
{
    SetFileOpener({});
}

void TestExportCommands::addSwipes(TPunchkeep &w, int count)
{
    for (int i = 0; i < count; ++i) {
        SwipeRow row;
        row.time = QDateTime(QDate(2025, 12, 8), QTime(8, 0).addSecs(60 * i));
        row.site = 255;
        row.cardNo = 777;
        row.mode = i % 2 + 1;
        row.reader = 1;
        QVERIFY(w.recordList().appendRow(row));
    }
}

void TestExportCommands::addGuard(Tdsrc &ds)
{
    StaffRow staff;
    staff.cardNo = 777;
    staff.name = QStringLiteral("Guard 1");
    QVERIFY(StaffTable(ds.src()).save(staff));
}

void TestExportCommands::textExportOpensTheFile()
{
    StationFolder folder;
    Tdsrc ds(folder.folder());
    QVERIFY(ds.open());
    addGuard(ds);
    Station wStation(ds);
    TPunchkeep w(wStation);
    addSwipes(w, 3);
    const QString path = folder.path(QStringLiteral("records.txt"));
    answerSaveDialog(folder.path(QStringLiteral("records"))); // the dialog adds ".txt"
    w.xtextClick();
    QCOMPARE(m_opened, QStringList{path});
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll().count("\"Guard 1\""), 3);
    QVERIFY(w.findChild<QTableView *>(QStringLiteral("info"))->isVisibleTo(&w));

    // The status bar says so, and the file's name opens its folder.
    auto *written = w.statusBar()->findChild<QLabel *>(QStringLiteral("exportWritten"));
    QVERIFY(written);
    QVERIFY2(written->text().startsWith(QStringLiteral("Exported 3 records to <a href=")), qPrintable(written->text()));
    QVERIFY2(written->text().contains(QLatin1Char('>') + path + QStringLiteral("</a>")), qPrintable(written->text()));
    const QString link = QRegularExpression(QStringLiteral("href=\"([^\"]+)\"")).match(written->text()).captured(1);
    Q_EMIT written->linkActivated(link);
    QCOMPARE(m_opened, QStringList({path, QFileInfo(path).absolutePath()}));
}

void TestExportCommands::failedExportSaysSoAndOpensNothing()
{
    StationFolder folder;
    Tdsrc ds(folder.folder());
    QVERIFY(ds.open());
    Station wStation(ds);
    TPunchkeep w(wStation);
    addSwipes(w, 1);
    // A pipe of that name, which no export may replace; the dialog would open a folder instead.
    QVERIFY(::mkfifo(QFile::encodeName(folder.path(QStringLiteral("taken.xlsx"))).constData(), 0600) == 0);
    ModalAnswerer answers(QMessageBox::Yes);
    answerSaveDialog(folder.path(QStringLiteral("taken.xlsx")));
    w.xexcelClick();
    // The dialog asks before replacing what is there.
    QCOMPARE(answers.texts().size(), 2);
    QVERIFY2(answers.texts().first().contains(QStringLiteral("taken.xlsx")), qPrintable(answers.texts().first()));
    QVERIFY2(answers.texts().last().startsWith(QStringLiteral("Cannot replace file: ") + folder.path(QStringLiteral("taken.xlsx"))),
             qPrintable(answers.texts().last()));
    QCOMPARE(m_opened, QStringList());
    QVERIFY(w.findChild<QTableView *>(QStringLiteral("info"))->isVisibleTo(&w));
}

void TestExportCommands::stationDatabaseIsRefused()
{
    StationFolder folder;
    Tdsrc ds(folder.folder());
    QVERIFY(ds.open());
    Station wStation(ds);
    TPunchkeep w(wStation);
    addSwipes(w, 1);
    const QString database = folder.path(QStringLiteral("attend.mdb"));
    ModalAnswerer answers(QMessageBox::Yes);
    answerSaveDialog(database);
    w.xtextClick();
    QCOMPARE(answers.texts().size(), 2);
    QCOMPARE(answers.texts().last(),
             QStringLiteral("Cannot export to ") + database + QStringLiteral(": it is the station's database file attend.mdb."));
    QCOMPARE(m_opened, QStringList());
    // The station writes on into the file it has open, which is still that file.
    addSwipes(w, 1);
    QCOMPARE(w.recordList().rowCount(), 2);
    QFile file(database);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.read(16), QByteArray("SQLite format 3\0", 16));
}

void TestExportCommands::failedWriteKeepsTheEarlierFile_data()
{
    QTest::addColumn<bool>("workbook");
    QTest::addColumn<QString>("message");
    QTest::newRow("text") << false << QStringLiteral("File locked and cannot be used for exporting.");
    QTest::newRow("workbook") << true << QStringLiteral("Cannot replace file: ");
}

void TestExportCommands::failedWriteKeepsTheEarlierFile()
{
    QFETCH(bool, workbook);
    QFETCH(QString, message);
    StationFolder folder;
    Tdsrc ds(folder.folder());
    QVERIFY(ds.open());
    addGuard(ds);
    Station wStation(ds);
    TPunchkeep w(wStation);
    addSwipes(w, 60);
    const QString target = folder.path(workbook ? QStringLiteral("earlier.xlsx") : QStringLiteral("earlier.txt"));
    const QByteArray earlier("an earlier export\r\n");
    {
        QFile f(target);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(earlier);
    }
    const QStringList files = QDir(folder.folder()).entryList(QDir::Files | QDir::Hidden);

    // Files may grow to 1 KB only: every write past it fails, as on a full disk.
    rlimit before{};
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit small = before;
    small.rlim_cur = 1024;
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
    ModalAnswerer answers(QMessageBox::Yes);
    answerSaveDialog(target);
    workbook ? w.xexcelClick() : w.xtextClick();
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, previousHandler);

    // Asked to replace, then told why it failed.
    QCOMPARE(answers.texts().size(), 2);
    QVERIFY2(answers.texts().last().startsWith(message), qPrintable(answers.texts().last()));
    QVERIFY2(answers.texts().last().endsWith(QLatin1Char('\n') + QString::fromLocal8Bit(std::strerror(EFBIG))),
             qPrintable(answers.texts().last()));
    QCOMPARE(m_opened, QStringList());
    QFile f(target);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), earlier);
    QCOMPARE(QDir(folder.folder()).entryList(QDir::Files | QDir::Hidden), files);
    QVERIFY(w.findChild<QTableView *>(QStringLiteral("info"))->isVisibleTo(&w));
}

void TestExportCommands::cancelledSaveDialogWritesNothing()
{
    StationFolder folder;
    Tdsrc ds(folder.folder());
    QVERIFY(ds.open());
    Station wStation(ds);
    TPunchkeep w(wStation);
    addSwipes(w, 1);
    const QStringList before = QDir(folder.folder()).entryList(QDir::Files | QDir::Hidden);
    answerSaveDialog(QString());
    w.xtextClick();
    QCOMPARE(m_opened, QStringList());
    QCOMPARE(QDir(folder.folder()).entryList(QDir::Files | QDir::Hidden), before);
}

void TestExportCommands::emptyTableIsRefused()
{
    StationFolder folder;
    Tdsrc ds(folder.folder());
    QVERIFY(ds.open());
    Station wStation(ds);
    TPunchkeep w(wStation);
    ModalAnswerer answers;
    w.xexcelClick();
    w.expfiloExecute();
    QCOMPARE(answers.texts(), QStringList({QStringLiteral("No record."), QStringLiteral("No record.")}));
    QCOMPARE(m_opened, QStringList());
}

void TestExportCommands::spreadsheetComesBackToTheScope()
{
    StationFolder folder;
    Tdsrc ds(folder.folder());
    QVERIFY(ds.open());
    addGuard(ds);
    Station wStation(ds);
    TPunchkeep w(wStation);
    addSwipes(w, 4);
    WriteIntSetting(QStringLiteral("PrintDateRange"), 4); // all dates
    const QString path = folder.path(QStringLiteral("filo.xlsx"));

    int scopes = 0;
    std::function<void()> answerScope;
    answerScope = [&]() {
        WhenModal<TSetScope>([&](TSetScope *scope) {
            if (++scopes == 1) {
                answerSaveDialog(path);
                answerScope();
                buttonNamed(scope, QStringLiteral("Confirm"))->click();
            } else {
                buttonNamed(scope, QStringLiteral("Cancel"))->click();
            }
        }, kDialogWait);
    };
    answerScope();
    w.expfiloExecute();
    QCOMPARE(scopes, 2);
    QCOMPARE(m_opened, QStringList{path});
    QVERIFY(QFileInfo(path).size() > 0);
}

void TestExportCommands::eventLoopRunsDuringTheWork()
{
    // The work waits for a timer of the GUI thread: it can only end if that
    // thread keeps handling events while the progress window is up.
    std::atomic<bool> ticked{false};
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, this, [&ticked] { ticked = true; });
    timer.start(50);
    const ExportOutcome outcome = RunInBackground([&ticked](const ExportProgress &progress) {
        QDeadlineTimer deadline(60000);
        while (!ticked && !deadline.hasExpired())
            QThread::msleep(5);
        progress(1, 1);
        ExportOutcome o;
        o.rows = ticked ? 1 : 0;
        return o;
    });
    QVERIFY(outcome.ok());
    QCOMPARE(outcome.rows, 1);
}

PUNCHKEEP_TEST_MAIN(TestExportCommands, QApplication)
#include "tst_exportcommands.moc"
