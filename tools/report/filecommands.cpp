/*
 * Adds, reads and runs the report command's file-writing options: the whole-table exports to text
 * or workbook and the spreadsheet reports. ReadFileOptions turns the parsed options into a
 * FileRequest, refusing conflicting or incomplete choices through its error text. It also stores
 * the per-line and new-page options in the scope. RunFileRequest then writes the file and maps the
 * outcome to an exit code through report.
 */
#include "filecommands.h"

#include "databasefile.h"
#include "readertable.h"
#include "recordexport.h"
#include "spreadsheetreport.h"

#include <QCommandLineParser>

#include <cstdio>

namespace {

// The exit codes: 1 when there is nothing to write, 2 when the input cannot be read, 3 when the
// target is not written.
constexpr int kNoRecord = 1;
constexpr int kBadInput = 2;
constexpr int kNotWritten = 3;

QString oneLine(QString text)
{
    return text.replace(QLatin1Char('\n'), QLatin1Char(' ')).trimmed();
}

// Done gives 0 and NoRecord gives 1 with a fixed message. The other results print their message,
// with the reason on one line, and give 2 for a read failure and 3 for a failed or refused target.
int report(const ExportOutcome &outcome)
{
    switch (outcome.result) {
    case ExportOutcome::Result::Done:
        return 0;
    case ExportOutcome::Result::NoRecord:
        std::fputs("No record.\n", stderr);
        return kNoRecord;
    case ExportOutcome::Result::TargetFailed:
    case ExportOutcome::Result::TargetRefused:
    case ExportOutcome::Result::ReadFailed:
        break;
    }
    QString text = outcome.message;
    if (!outcome.reason.isEmpty())
        text += QStringLiteral(" (%1)").arg(oneLine(outcome.reason));
    std::fprintf(stderr, "punchkeep-report: %s\n", qPrintable(text));
    return outcome.result == ExportOutcome::Result::ReadFailed ? kBadInput : kNotWritten;
}

} // namespace

void AddFileOptions(QCommandLineParser &parser)
{
    const auto valued = [&](const char *name, const char *help, const char *value) {
        parser.addOption(QCommandLineOption(QString::fromLatin1(name), QString::fromLatin1(help), QString::fromLatin1(value)));
    };
    valued("export-text", "Write the whole attendance table to a text file.", "FILE");
    valued("export-xlsx", "Write the whole attendance table to a workbook.", "FILE");
    valued("xlsx", "Write the --kind filo, timelogs or schedule report as a workbook.", "FILE");
    valued("per-line", "Records per line of the time logs: 2, 4, 6 or 8.", "N");
    parser.addOption(QCommandLineOption(QStringLiteral("new-page"), QStringLiteral("Each person on a sheet of their own.")));
}

bool IsSpreadsheetKind(const QString &kind)
{
    return kind == QLatin1String("filo") || kind == QLatin1String("timelogs") || kind == QLatin1String("schedule");
}

FileRequest ReadFileOptions(const QCommandLineParser &parser, const QString &kind, ReportScope &scope)
{
    FileRequest r;
    const QString exportText = QStringLiteral("export-text"), exportXlsx = QStringLiteral("export-xlsx"),
                  xlsx = QStringLiteral("xlsx"), perLine = QStringLiteral("per-line");
    // Counts how many of the three output options are set, since at most one may be given.
    const int given = int(parser.isSet(exportText)) + int(parser.isSet(exportXlsx)) + int(parser.isSet(xlsx));
    if (given > 1) {
        r.error = QStringLiteral("--export-text, --export-xlsx and --xlsx exclude each other");
        return r;
    }
    if (parser.isSet(exportText) || parser.isSet(exportXlsx)) {
        r.what = parser.isSet(exportText) ? FileRequest::What::ExportText : FileRequest::What::ExportWorkbook;
        r.path = parser.value(parser.isSet(exportText) ? exportText : exportXlsx);
    } else if (parser.isSet(xlsx)) {
        if (!IsSpreadsheetKind(kind)) {
            r.error = QStringLiteral("--xlsx needs --kind filo, timelogs or schedule");
            return r;
        }
        r.what = FileRequest::What::Spreadsheet;
        r.path = parser.value(xlsx);
        r.kind = kind;
    } else if (kind == QLatin1String("filo")) { // time logs without --xlsx are the printout
        r.error = QStringLiteral("--kind %1 writes a workbook: give --xlsx FILE").arg(kind);
        return r;
    }
    // Only when a file was asked for; an option given an empty value is refused here.
    if (r.what != FileRequest::What::None && r.path.isEmpty()) {
        r.error = QStringLiteral("the file name is empty");
        return r;
    }
    if (parser.isSet(perLine)) {
        const QString text = parser.value(perLine);
        // toInt gives 0 for text that is no number, and 0 is not allowed, so "x" is refused like
        // "3".
        const int n = text.toInt();
        if (n != 2 && n != 4 && n != 6 && n != 8) {
            r.error = QStringLiteral("--per-line: '%1' is not one of 2, 4, 6, 8").arg(text);
            return r;
        }
        scope.recordsPerLine = n;
    }
    // Always written, false when the option is absent.
    scope.newPagePerPerson = parser.isSet(QStringLiteral("new-page"));
    return r;
}

int RunFileRequest(const FileRequest &request, const QString &folder, QSqlDatabase att, QSqlDatabase src,
                   const ReportScope &scope)
{
    if (request.what == FileRequest::What::Spreadsheet) {
        // Any kind other than schedule or filo, in practice timelogs, gives TimeLogs.
        const SpreadsheetKind kind = request.kind == QLatin1String("schedule") ? SpreadsheetKind::Schedule
            : request.kind == QLatin1String("filo")                           ? SpreadsheetKind::FirstInLastOut
                                                                              : SpreadsheetKind::TimeLogs;
        SpreadsheetReport sheets(att, src, scope, kind);
        return report(sheets.write(request.path));
    }
    ExportJob job;
    job.format = request.what == FileRequest::What::ExportText ? ExportFormat::Text : ExportFormat::Workbook;
    // The file names are appended without a separator, so `folder` must end in one, as the path
    // that run builds does.
    job.attendancePath = folder + DatabaseFile::attendanceFile();
    job.systemPath = folder + DatabaseFile::systemFile();
    job.target = request.path;
    ReaderTable readers(src);
    // The export gets every reader row's port description.
    for (const ReaderRow &row : readers.all())
        job.ports.setDescription(row.port, row.desc);
    return report(ExportRecords(job));
}
