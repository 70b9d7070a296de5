#include "modalanswerer.h"
#include "recordlistmodel.h"
#include "settings.h"
#include "stafftable.h"
#include "stationfolder.h"
#include "tdsrc.h"
#include "testmain.h"
#include "tpunchkeep.h"
#include "treporttext.h"
#include "tsetlatescope.h"

#include <QPlainTextEdit>
#include <QPushButton>

namespace {

QPushButton *buttonNamed(QWidget *dialog, const QString &text)
{
    for (QPushButton *b : dialog->findChildren<QPushButton *>())
        if (b->text() == text)
            return b;
    return nullptr;
}

} // namespace

// The attendance command of the Reports menu: its scope dialog, then the report on screen.
class TestReportViews : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void attendanceReportShowsThePersonsDay();
};

void TestReportViews::attendanceReportShowsThePersonsDay()
{
    StationFolder folder;
    Tdsrc ds(folder.folder());
    QVERIFY(ds.open());
    StaffRow staff;
    staff.cardNo = 777;
    staff.name = QStringLiteral("Guard 1");
    QVERIFY(StaffTable(ds.src()).save(staff));
    TPunchkeep w(ds);
    const QDate day(2025, 12, 8);
    for (const QTime &t : {QTime(8, 55), QTime(17, 5)}) {
        SwipeRow row;
        row.time = QDateTime(day, t);
        row.site = 255;
        row.cardNo = 777;
        row.reader = 1;
        QVERIFY(w.recordList().appendRow(row));
    }
    WriteIntSetting(QStringLiteral("PrintDateRange"), 4); // all dates

    QString shown;
    int scopeDialogs = 0;
    std::function<void()> answerScope;
    answerScope = [&]() {
        WhenModal<TSetLateScope>([&](TSetLateScope *scope) {
            ++scopeDialogs;
            if (scopeDialogs == 1) {
                WhenModal<TReportText>([&](TReportText *view) {
                    shown = view->text();
                    answerScope(); // the scope dialog comes back for the next report
                    view->xclose->click();
                });
                buttonNamed(scope, QStringLiteral("Confirm"))->click();
            } else {
                buttonNamed(scope, QStringLiteral("Cancel"))->click();
            }
        });
    };
    answerScope();
    w.actlateExecute();
    QCOMPARE(scopeDialogs, 2);
    QVERIFY2(shown.contains(QStringLiteral(" [777] Guard 1")), qPrintable(shown));
    QVERIFY2(shown.contains(QStringLiteral("08:55")), qPrintable(shown));
}

PUNCHKEEP_TEST_MAIN(TestReportViews, QApplication)
#include "tst_reportviews.moc"
