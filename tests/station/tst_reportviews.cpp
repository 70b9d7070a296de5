#include "modalanswerer.h"
#include "printoutpreview.h"
#include "printoutrunner.h"
#include "recordlistmodel.h"
#include "settings.h"
#include "stafftable.h"
#include "stationfolder.h"
#include "tdsrc.h"
#include "testmain.h"
#include "station.h"
#include "tpunchkeep.h"
#include "tsetlatescope.h"
#include "tsetscope.h"
#include "twhoscope.h"

#include <QCheckBox>
#include <QComboBox>
#include <QAction>
#include <QPrintDialog>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSpinBox>

namespace {

// A station with one guard and a day of his swipes.
struct GuardStation
{
    GuardStation()
        : ds(folder.folder())
    {
        if (!ds.open())
            qFatal("cannot open the station folder");
        StaffRow staff;
        staff.cardNo = 777;
        staff.name = QStringLiteral("Guard 1");
        StaffTable(ds.src()).save(staff);
        station = std::make_unique<Station>(ds);
        window = std::make_unique<TPunchkeep>(*station);
        for (const QTime &t : {QTime(8, 55), QTime(17, 5)}) {
            SwipeRow row;
            row.time = QDateTime(QDate(2025, 12, 8), t);
            row.site = 255;
            row.cardNo = 777;
            row.reader = 1;
            window->recordList().appendRow(row);
        }
    }

    StationFolder folder;
    Tdsrc ds;
    std::unique_ptr<Station> station;
    std::unique_ptr<TPunchkeep> window;
};

// Answers the scope dialog of a command: the first time with `confirm` run on
// it before Confirm, the second time with Cancel. Counts the rounds.
template <class Dialog>
void answerScopeTwice(int &rounds, const std::function<void(Dialog *)> &confirm)
{
    WhenModal<Dialog>([&rounds, confirm](Dialog *scope) {
        ++rounds;
        if (rounds == 1) {
            confirm(scope);
            answerScopeTwice<Dialog>(rounds, confirm); // the dialog comes back after the report
            buttonNamed(scope, QStringLiteral("Confirm"))->click();
        } else {
            buttonNamed(scope, QStringLiteral("Cancel"))->click();
        }
    });
}

// "612x792" of the first page of a PDF, in whole points.
QString pdfPageSize(const QString &pdf)
{
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {pdf});
    if (!info.waitForFinished(30000))
        return QStringLiteral("pdfinfo did not finish");
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("Page size:\\s+([\\d.]+) x ([\\d.]+)"))
                                          .match(QString::fromUtf8(info.readAllStandardOutput()));
    if (!m.hasMatch())
        return QStringLiteral("no page size");
    return QString::number(qRound(m.captured(1).toDouble())) + QLatin1Char('x') + QString::number(qRound(m.captured(2).toDouble()));
}

} // namespace

// The printout commands of the Reports menu: scope dialog, then the printout
// in the preview window or through the print dialog, then the dialog again.
class TestReportViews : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void attendancePreviewShowsPages();
    void whoCommandGoesThroughThePrintDialog();
    void previewPaintsPagesOnDemand();
    void printKeepsTheFormsPaper_data();
    void printKeepsTheFormsPaper();
    void personGoneSinceTheDialogOpened();
};

void TestReportViews::attendancePreviewShowsPages()
{
    GuardStation station;
    WriteIntSetting(QStringLiteral("PrintDateRange"), 4); // all dates
    WriteBoolSetting(QStringLiteral("PrintPreviewOnly"), true);
    int rounds = 0;
    int pages = 0;
    QString title;
    answerScopeTwice<TSetLateScope>(rounds, [&](TSetLateScope *) {
        WhenModal<PrintoutPreview>([&](PrintoutPreview *preview) {
            title = preview->windowTitle();
            // The pages are laid out before the window shows them.
            pages = preview->pageCount();
            preview->reject();
        });
    });
    station.window->actlateExecute();
    QCOMPARE(rounds, 2);
    QCOMPARE(title, QStringLiteral("Attendance (All)"));
    QCOMPARE(pages, 1);
}

void TestReportViews::whoCommandGoesThroughThePrintDialog()
{
    GuardStation station;
    int rounds = 0;
    bool printDialog = false;
    answerScopeTwice<Twhoscope>(rounds, [&](Twhoscope *scope) {
        scope->findChild<QCheckBox *>(QStringLiteral("cbpreview"))->setChecked(false);
        WhenModal<QPrintDialog>([&](QPrintDialog *dialog) {
            printDialog = true;
            dialog->reject(); // a cancelled print leaves everything as it was
        });
    });
    station.window->actwhoExecute();
    QCOMPARE(rounds, 2);
    QVERIFY(printDialog);
    QCOMPARE(ReadBoolSetting(QStringLiteral("PrintPreviewOnly"), true), false);
}

void TestReportViews::previewPaintsPagesOnDemand()
{
    GuardStation station;
    for (int day = 1; day <= 28; ++day)
        for (const QTime &t : {QTime(8, 0), QTime(12, 0), QTime(13, 0), QTime(17, 0)}) {
            SwipeRow row;
            row.time = QDateTime(QDate(2026, 2, day), t);
            row.site = 255;
            row.cardNo = 777;
            row.reader = 1;
            station.window->recordList().appendRow(row);
        }
    ReportScope scope;
    scope.datePreset = DatePreset::Range;
    scope.fromDate = QDateTime(QDate(2026, 2, 1), QTime(0, 0));
    scope.toDate = QDateTime(QDate(2026, 2, 28), QTime(0, 0));
    scope.recordsPerLine = 2;
    const auto form = MakePrintout(PrintoutKind::TimeLogs, station.ds.att(), station.ds.src(), scope);
    PrintoutPreview preview(form->report(), [](QPrinter &, QWidget *) { return PrintDialogAnswer{}; });
    QCOMPARE(preview.prepare(), QString());
    QVERIFY2(preview.pageCount() >= 2, qPrintable(QString::number(preview.pageCount())));
    preview.show();
    QWidget *page = preview.findChild<QScrollArea *>()->widget();
    // Fit to width: the page takes the width of the window.
    QTRY_VERIFY2_WITH_TIMEOUT(page->width() > preview.width() * 8 / 10, qPrintable(QString::number(page->width())), 5000);
    const auto inkOf = [page] {
        const QImage shot = page->grab().toImage();
        int dark = 0;
        for (int y = 0; y < shot.height(); y += 2)
            for (int x = 0; x < shot.width(); x += 2)
                dark += qGray(shot.pixel(x, y)) < 60;
        return dark;
    };
    // Every page is painted when it comes into view, the last as the first.
    for (const int page : {0, preview.pageCount() - 1}) {
        preview.showPage(page);
        QCOMPARE(preview.currentPage(), page);
        QCOMPARE(preview.findChild<QSpinBox *>(QStringLiteral("pageBox"))->value(), page + 1);
        QVERIFY(inkOf() > 100);
    }
    preview.showPage(preview.pageCount() + 5);
    QCOMPARE(preview.currentPage(), preview.pageCount() - 1);
}

void TestReportViews::printKeepsTheFormsPaper_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("fromPreview"); // the preview's own Print button, else "Preview Only" cleared
    QTest::addColumn<int>("queuePaper");   // the queue's default, which the dialog loads by itself
    QTest::addColumn<int>("userPaper");    // chosen in the dialog; -1 for none
    QTest::addColumn<bool>("userLandscape");
    QTest::addColumn<QString>("printed");

    const int who = int(PrintoutKind::WhoInOut);
    const int daily = int(PrintoutKind::DailyIndividual);
    const int a4 = QPageSize::A4;
    const int letter = QPageSize::Letter;
    QTest::newRow("who's in/out on a Letter queue stays A4") << who << false << letter << -1 << false << "595x842";
    QTest::newRow("who's in/out from the preview on a Letter queue stays A4") << who << true << letter << -1 << false << "595x842";
    QTest::newRow("who's in/out on Letter landscape chosen by the user") << who << false << a4 << letter << true << "792x612";
    QTest::newRow("daily individual takes the queue's paper") << daily << false << letter << -1 << false << "612x792";
    QTest::newRow("daily individual from the preview takes the queue's paper") << daily << true << letter << -1 << false << "612x792";
}

void TestReportViews::printKeepsTheFormsPaper()
{
    QFETCH(int, kind);
    QFETCH(bool, fromPreview);
    QFETCH(int, queuePaper);
    QFETCH(int, userPaper);
    QFETCH(bool, userLandscape);
    QFETCH(QString, printed);
    GuardStation station;
    const QString pdf = station.folder.path(QStringLiteral("printed.pdf"));
    int asked = 0;
    // Answers as a user on a CUPS queue: the dialog has loaded the queue's
    // default paper; the user may choose another paper or turn the page, then
    // prints to a file.
    const PrintDialogRunner dialog = [&](QPrinter &printer, QWidget *) {
        ++asked;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        printer.setPageSize(QPageSize(QPageSize::PageSizeId(queuePaper)));
        if (userPaper >= 0)
            printer.setPageSize(QPageSize(QPageSize::PageSizeId(userPaper)));
        if (userLandscape)
            printer.setPageOrientation(QPageLayout::Landscape);
        return PrintDialogAnswer{true, QPageSize(QPageSize::PageSizeId(queuePaper))};
    };
    ReportScope scope;
    scope.datePreset = DatePreset::Range;
    scope.fromDate = QDateTime(QDate(2025, 12, 8), QTime(0, 0));
    scope.toDate = scope.fromDate;
    scope.previewOnly = fromPreview;
    if (fromPreview)
        WhenModal<PrintoutPreview>([](PrintoutPreview *preview) {
            preview->printAction()->trigger();
            preview->accept();
        });
    ShowPrintout(PrintoutKind(kind), station.ds.att(), station.ds.src(), scope, station.window.get(), dialog);
    QCOMPARE(asked, 1);
    QCOMPARE(pdfPageSize(pdf), printed);
}

void TestReportViews::personGoneSinceTheDialogOpened()
{
    GuardStation station;
    ModalAnswerer answerer;
    int rounds = 0;
    answerScopeTwice<TSetScope>(rounds, [&](TSetScope *scope) {
        scope->findChild<QRadioButton *>(QStringLiteral("rbstaff"))->click();
        QCOMPARE(scope->findChild<QComboBox *>(QStringLiteral("cbname"))->currentText(), QStringLiteral("Guard 1"));
        StaffTable(station.ds.src()).remove(777);
    });
    station.window->actlogsExecute();
    QCOMPARE(rounds, 2);
    // The report looks the person up by card, which the message names.
    QCOMPARE(answerer.texts(), QStringList{QStringLiteral("\"Guard 1 [777]\" is no longer in the staff list.")});
}

PUNCHKEEP_TEST_MAIN(TestReportViews, QApplication)
#include "tst_reportviews.moc"
