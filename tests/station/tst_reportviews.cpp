#include "modalanswerer.h"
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
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPushButton>
#include <QRadioButton>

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

} // namespace

// The printout commands of the Reports menu: scope dialog, then the printout
// in the preview window or through the print dialog, then the dialog again.
class TestReportViews : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void attendancePreviewShowsPages();
    void whoCommandGoesThroughThePrintDialog();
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
        WhenModal<QPrintPreviewDialog>([&](QPrintPreviewDialog *preview) {
            title = preview->windowTitle();
            // The pages are laid out before the window shows them.
            pages = preview->findChild<QPrintPreviewWidget *>()->pageCount();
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
    QCOMPARE(answerer.texts(), QStringList{QStringLiteral("\"Guard 1\" is no longer in the staff list.")});
}

PUNCHKEEP_TEST_MAIN(TestReportViews, QApplication)
#include "tst_reportviews.moc"
