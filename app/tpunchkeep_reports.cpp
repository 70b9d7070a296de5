// The report commands whose reports the station can show: their scope dialogs
// and the report lines on screen.
#include "tpunchkeep.h"

#include "reportcommands.h"
#include "tdsrc.h"
#include "treporttext.h"

#include <QAction>

void TPunchkeep::setupReportCommands()
{
    const std::pair<QAction *, void (TPunchkeep::*)()> commands[] = {
        {actdetailtotal, &TPunchkeep::actdetailtotalExecute},
        {actlate, &TPunchkeep::actlateExecute},
        {actNsess, &TPunchkeep::actNsessExecute},
    };
    for (const auto &[action, handler] : commands) {
        action->setEnabled(true);
        connect(action, &QAction::triggered, this, handler);
    }
}

void TPunchkeep::showReport(ReportCommand command)
{
    RunReportCommand(command, m_ds.att(), m_ds.src(), this, [this](const ReportScope &scope) {
        TReportText view(this);
        view.load(m_ds.att(), m_ds.src(), scope);
        view.exec();
    });
}

void TPunchkeep::actdetailtotalExecute()
{
    showReport(ReportCommand::TotalHoursDetail);
}

void TPunchkeep::actlateExecute()
{
    showReport(ReportCommand::Attendance);
}

void TPunchkeep::actNsessExecute()
{
    showReport(ReportCommand::TwoSessionAttendance);
}
