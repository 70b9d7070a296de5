// The printout commands of the Reports menu: their scope dialogs, then the
// printout in the preview window or on the printer.
#include "tpunchkeep.h"

#include "centralreportcopy.h"
#include "conninfo.h"
#include "messageboxes.h"
#include "printoutrunner.h"
#include "reportcommands.h"
#include "tdsrc.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>

void TPunchkeep::setupReportCommands()
{
    // Each report action is enabled and connected to the handler that names its report command.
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
    // Menus are matched by their exact text, "&" markers included. Without a "&Reports" menu, both
    // schedule actions exist and stay connected but appear in no menu.
    for (QAction *top : menuBar()->actions()) {
        if (!top->menu() || top->text() != QLatin1String("&Reports"))
            continue;
        top->menu()->addAction(actschedule);
        // Only the "S&preadsheet" submenu inside Reports receives the schedule workbook.
        for (QAction *sub : top->menu()->actions())
            if (sub->menu() && sub->text() == QLatin1String("S&preadsheet"))
                sub->menu()->addAction(expschedule);
    }
}

Tdsrc *TPunchkeep::reportData()
{
    // Without a configured central server, the station's own data source is used directly.
    if (!CentralConnInfo::fromSettings().isConfigured())
        return &m_ds;
    // m_exporting is set while the central history is read, so report and export commands return
    // until it is done.
    m_exporting = true;
    statusBar()->showMessage(QStringLiteral("Reading the central server's history..."));
    QString error;
    std::unique_ptr<CentralReportCopy> copy = CentralReportCopy::make(m_ds.programFolder(), &error);
    statusBar()->clearMessage();
    m_exporting = false;
    // On failure make returns null and fills error, and the operator chooses between a
    // station-only report and none.
    if (!copy) {
        // The station's own records are still worth a report, said plainly.
        if (!MessageBoxes::WarnYesNo(this, QStringLiteral("The central server's history cannot be read: %1\n\n"
                                                        "Make the report from this station's records only?")
                                             .arg(error)))
            return nullptr;
        return &m_ds;
    }
    // The completeness text is joined into one line, so "a\nb" shows as "a; b" for 30 seconds.
    statusBar()->showMessage(copy->completeness().replace(QLatin1Char('\n'), QStringLiteral("; ")), 30000);
    // The copy is kept in the member so the returned pointer stays valid after this returns; the
    // next central read replaces it.
    m_centralReport = std::move(copy);
    return &m_centralReport->data();
}

void TPunchkeep::showReport(ReportCommand command)
{
    if (m_exporting)
        return;
    Tdsrc *data = reportData();
    if (!data)
        return;
    // The printout reads the same data source the scope dialog used.
    RunReportCommand(command, data->att(), data->src(), this, [this, command, data](const ReportScope &scope) {
        ShowPrintout(PrintoutKindOf(command), data->att(), data->src(), scope, this);
    });
}

// Each command below only picks its ReportCommand; showReport does the rest.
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
