// The printout commands of the Reports menu: their scope dialogs, then the
// printout in the preview window or on the printer.
#include "tpunchkeep.h"

#include "printoutrunner.h"
#include "reportcommands.h"
#include "tdsrc.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

void TPunchkeep::setupReportCommands()
{
    const std::pair<QAction *, void (TPunchkeep::*)()> commands[] = {
        {actlifo, &TPunchkeep::actlifoExecute},   {actdetailtotal, &TPunchkeep::actdetailtotalExecute},
        {actinout, &TPunchkeep::actinoutExecute}, {actlogs, &TPunchkeep::actlogsExecute},
        {actwho, &TPunchkeep::actwhoExecute},     {actlate, &TPunchkeep::actlateExecute},
        {actNsess, &TPunchkeep::actNsessExecute},
    };
    for (const auto &[action, handler] : commands) {
        action->setEnabled(true);
        connect(action, &QAction::triggered, this, handler);
    }

    // The schedule report: its printout closes the Reports menu, after the
    // attendance reports, and its workbook joins the other spreadsheets.
    actschedule = new QAction(QStringLiteral("&Schedule"), this);
    connect(actschedule, &QAction::triggered, this, &TPunchkeep::actscheduleExecute);
    expschedule = new QAction(QStringLiteral("&Schedule"), this);
    connect(expschedule, &QAction::triggered, this, &TPunchkeep::expscheduleExecute);
    for (QAction *top : menuBar()->actions()) {
        if (!top->menu() || top->text() != QLatin1String("&Reports"))
            continue;
        top->menu()->addAction(actschedule);
        for (QAction *sub : top->menu()->actions())
            if (sub->menu() && sub->text() == QLatin1String("S&preadsheet"))
                sub->menu()->addAction(expschedule);
    }
}

void TPunchkeep::showReport(ReportCommand command)
{
    RunReportCommand(command, m_ds.att(), m_ds.src(), this, [this, command](const ReportScope &scope) {
        ShowPrintout(PrintoutKindOf(command), m_ds.att(), m_ds.src(), scope, this);
    });
}

void TPunchkeep::actlifoExecute()
{
    showReport(ReportCommand::TotalHours);
}

void TPunchkeep::actdetailtotalExecute()
{
    showReport(ReportCommand::TotalHoursDetail);
}

void TPunchkeep::actinoutExecute()
{
    showReport(ReportCommand::DailyIndividual);
}

void TPunchkeep::actlogsExecute()
{
    showReport(ReportCommand::TimeLogs);
}

void TPunchkeep::actwhoExecute()
{
    showReport(ReportCommand::WhoInOut);
}

void TPunchkeep::actlateExecute()
{
    showReport(ReportCommand::Attendance);
}

void TPunchkeep::actNsessExecute()
{
    showReport(ReportCommand::TwoSessionAttendance);
}

void TPunchkeep::actscheduleExecute()
{
    showReport(ReportCommand::Schedule);
}
