// The spreadsheet reports and the database exports: a file chosen in the save
// dialog, written behind the progress window, then opened on the desktop.
#include "tpunchkeep.h"

#include "backgroundexport.h"
#include "databasefile.h"
#include "fileopener.h"
#include "hasnorecords.h"
#include "logcategories.h"
#include "messageboxes.h"
#include "recordexport.h"
#include "reportcommands.h"
#include "spreadsheetreport.h"
#include "tdsrc.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QSqlDatabase>
#include <QStatusBar>
#include <QTableView>
#include <QUrl>

#include <atomic>

namespace {

// SaveDialog1 as each command prepares it: no file name, its filter and extension.
QString chooseFile(QWidget *parent, const QString &filterName, const QString &extension)
{
    QFileDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("SaveDialog1"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // With the filter name "Excel File" and the extension "xlsx", the first filter reads "Excel
    // File (*.xlsx)". The second filter lets any file be picked.
    dialog.setNameFilters({filterName + QStringLiteral(" (*.") + extension + QLatin1Char(')'),
                           QStringLiteral("All File (*.*)")});
    // A name typed without an extension gets this one, so "march" becomes "march.xlsx".
    dialog.setDefaultSuffix(extension);
    // An empty string means no file was chosen, and every caller returns on it.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

QString outcomeText(const ExportOutcome &outcome)
{
    // When there is a reason, it goes on its own line below the message.
    return outcome.reason.isEmpty() ? outcome.message : outcome.message + QLatin1Char('\n') + outcome.reason;
}

// Every export written, or why not, goes to the log as well as to the operator.
void logExport(const QString &kind, const QString &path, const ExportOutcome &outcome)
{
    // A success logs, for example, "text export written to <path> (42 rows)"; a failure logs the
    // message and its reason.
    if (outcome.ok())
        qCInfo(lcReports).noquote() << kind << "written to" << path << QLatin1Char('(') + QString::number(outcome.rows)
                                    << "rows)";
    else
        qCWarning(lcReports).noquote() << kind << "to" << path << "not written:" << outcomeText(outcome);
}

// Says in the status bar that the file is written, its name a link to its
// folder: a desktop without an application for the file shows nothing else.
void showWritten(QMainWindow *window, const QString &text, const QString &path)
{
    QStatusBar *bar = window->statusBar();
    // The label is looked up by object name, so repeated exports reuse one label and one link
    // connection instead of adding another each time.
    auto *label = bar->findChild<QLabel *>(QStringLiteral("exportWritten"));
    if (!label) {
        label = new QLabel(bar);
        label->setObjectName(QStringLiteral("exportWritten"));
        label->setTextFormat(Qt::RichText);
        label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
        label->setToolTip(QStringLiteral("Click the file name to open its folder."));
        QObject::connect(label, &QLabel::linkActivated, label,
                         [](const QString &link) { OpenWithAssociatedApplication(QUrl(link).toLocalFile()); });
        bar->addWidget(label);
    }
    const QString folder = QFileInfo(path).absolutePath();
    // The link target is the folder as a fully encoded file URL. The visible text is the path with
    // native separators. Both texts are HTML-escaped, so a "<" or "&" in a name cannot break the
    // rich text.
    label->setText(text.toHtmlEscaped() + QStringLiteral(" <a href=\"") + QUrl::fromLocalFile(folder).toString(QUrl::FullyEncoded)
                   + QStringLiteral("\">") + QDir::toNativeSeparators(path).toHtmlEscaped() + QStringLiteral("</a>"));
    label->show();
}

// The worker thread's own connections to both files, closed when it is done.
class WorkerConnections
{
public:
    explicit WorkerConnections(const Tdsrc &ds)
    {
        // The shared atomic counter gives each worker its own names, such as export-att-3 and
        // export-src-3. QSqlDatabase keeps connections in one registry for the whole process, so
        // two exports must not reuse a name.
        static std::atomic<int> serial{0};
        const QString tag = QString::number(++serial);
        m_att = QStringLiteral("export-att-") + tag;
        m_src = QStringLiteral("export-src-") + tag;
        m_status = OpenStationDatabase(m_att, ds.filePath(DatabaseFile::attendanceFile()), DatabaseFile::Kind::Attendance, true);
        // The system file is opened only if the attendance file opened, so m_status keeps the
        // first failure.
        if (m_status)
            m_status = OpenStationDatabase(m_src, ds.filePath(DatabaseFile::systemFile()), DatabaseFile::Kind::System, true);
    }
    ~WorkerConnections()
    {
        // Both names are closed and removed even after a failed open, so nothing stays registered
        // under them.
        for (const QString &name : {m_att, m_src}) {
            QSqlDatabase::database(name, false).close();
            QSqlDatabase::removeDatabase(name);
        }
    }
    // A copy would close and remove the same connections a second time.
    WorkerConnections(const WorkerConnections &) = delete;
    WorkerConnections &operator=(const WorkerConnections &) = delete;

    const Status &status() const { return m_status; }
    QSqlDatabase att() const { return QSqlDatabase::database(m_att, false); }
    QSqlDatabase src() const { return QSqlDatabase::database(m_src, false); }

private:
    QString m_att;
    QString m_src;
    Status m_status = Status::success();
};

} // namespace

void TPunchkeep::setupExportCommands()
{
    // The text and workbook exports are reachable from both the menu action and the tray action.
    const std::pair<QAction *, void (TPunchkeep::*)()> commands[] = {
        {xtext, &TPunchkeep::xtextClick},        {trayText, &TPunchkeep::xtextClick},
        {xexcel, &TPunchkeep::xexcelClick},      {trayExcel, &TPunchkeep::xexcelClick},
        {expfix, &TPunchkeep::expfixExecute},    {expfilo, &TPunchkeep::expfiloExecute},
    };
    for (const auto &[action, handler] : commands) {
        action->setEnabled(true);
        connect(action, &QAction::triggered, this, handler);
    }
}

void TPunchkeep::xtextClick()
{
    exportRecords(ExportFormat::Text);
}

void TPunchkeep::xexcelClick()
{
    exportRecords(ExportFormat::Workbook);
}

void TPunchkeep::expfixExecute()
{
    writeSpreadsheets(SpreadsheetKind::TimeLogs);
}

void TPunchkeep::expfiloExecute()
{
    writeSpreadsheets(SpreadsheetKind::FirstInLastOut);
}

void TPunchkeep::expscheduleExecute()
{
    writeSpreadsheets(SpreadsheetKind::Schedule);
}

void TPunchkeep::exportRecords(ExportFormat format)
{
    // m_exporting is set for the whole run, so an export or report triggered meanwhile returns
    // here.
    if (m_exporting || HasNoRecords(*m_records, this))
        return;
    const bool text = format == ExportFormat::Text;
    const QString path = chooseFile(this, text ? QStringLiteral("Text File") : QStringLiteral("Excel File"),
                                    text ? QStringLiteral("txt") : QStringLiteral("xlsx"));
    if (path.isEmpty())
        return;
    ExportJob job;
    job.format = format;
    job.attendancePath = m_ds.filePath(DatabaseFile::attendanceFile());
    job.systemPath = m_ds.filePath(DatabaseFile::systemFile());
    job.target = path;
    job.ports = m_portLabels;
    m_exporting = true;
    // The grid is hidden and the panes cleared while the file is written; both are restored before
    // the outcome is reported.
    info->hide();
    clearPanes();
    const ExportOutcome outcome = RunInBackground([&job](const ExportProgress &progress) {
        return ExportRecords(job, progress);
    });
    showRecordPanes(currentRecord());
    info->show();
    m_exporting = false;
    logExport(text ? QStringLiteral("text export") : QStringLiteral("workbook export"), path, outcome);
    // On success the status bar gives the row count and the file opens in its desktop application;
    // on failure the message and reason go into an error box.
    if (outcome.ok()) {
        showWritten(this, QStringLiteral("Exported %1 records to").arg(outcome.rows), path);
        OpenWithAssociatedApplication(path);
    } else {
        MessageBoxes::Error(this, outcomeText(outcome));
    }
}

void TPunchkeep::writeSpreadsheets(SpreadsheetKind kind)
{
    if (m_exporting)
        return;
    // FirstInLastOut and Schedule choose their own command; any other kind falls back to the time
    // logs spreadsheet.
    const ReportCommand command = kind == SpreadsheetKind::FirstInLastOut ? ReportCommand::SpreadsheetFirstIn
        : kind == SpreadsheetKind::Schedule                               ? ReportCommand::SpreadsheetSchedule
                                                                          : ReportCommand::SpreadsheetTimeLogs;
    // A null result means the operator declined to report on this station's records alone.
    Tdsrc *data = reportData();
    if (!data)
        return;
    // The lambda receives the scope the operator chose, and it reads through the data pointer,
    // which has to stay valid until the lambda runs.
    RunReportCommand(command, data->att(), data->src(), this, [this, kind, data](const ReportScope &scope) {
        const QString path = chooseFile(this, QStringLiteral("Excel File"), QStringLiteral("xlsx"));
        if (path.isEmpty())
            return;
        m_exporting = true;
        // scope and path are captured by reference; RunInBackground returns the finished outcome,
        // so they outlive the worker's use.
        const ExportOutcome outcome = RunInBackground([data, &scope, &path, kind](const ExportProgress &progress) {
            // The worker opens its own connections, because a QSqlDatabase connection may only be
            // used in the thread that created it.
            WorkerConnections connections(*data);
            if (!connections.status())
                return ExportOutcome{ExportOutcome::Result::ReadFailed, QStringLiteral("Cannot read the attendance records."),
                                     connections.status().errorString(), 0};
            SpreadsheetReport report(connections.att(), connections.src(), scope, kind);
            return report.write(path, progress);
        });
        m_exporting = false;
        logExport(kind == SpreadsheetKind::FirstInLastOut ? QStringLiteral("first in / last out spreadsheet")
                      : kind == SpreadsheetKind::Schedule       ? QStringLiteral("schedule spreadsheet")
                                                                : QStringLiteral("time logs spreadsheet"),
                  path, outcome);
        if (outcome.ok()) {
            // Here the row count is the number of persons in the spreadsheet, not the number of
            // records.
            showWritten(this, QStringLiteral("Exported the spreadsheet of %1 persons to").arg(outcome.rows), path);
            OpenWithAssociatedApplication(path);
        } else {
            MessageBoxes::Error(this, outcomeText(outcome));
        }
    });
}
