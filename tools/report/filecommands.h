#pragma once

#include "reportscope.h"

#include <QSqlDatabase>
#include <QString>

class QCommandLineParser;

// The options of punchkeep-report that write a file instead of report text:
// the database exports and the spreadsheet reports.
struct FileRequest
{
    enum class What { None, ExportText, ExportWorkbook, Spreadsheet };
    What what = What::None;
    QString path;
    QString kind;                // the spreadsheet's --kind: filo, timelogs or schedule
    QString error;               // a refused combination of options
};

void AddFileOptions(QCommandLineParser &parser);
// Reads the file options and the spreadsheet's own scope options into `scope`;
// `kind` is the --kind word.
FileRequest ReadFileOptions(const QCommandLineParser &parser, const QString &kind, ReportScope &scope);
// Whether --kind names a kind only a workbook holds.
bool IsSpreadsheetKind(const QString &kind);
// Writes the file; the exit code of the command.
int RunFileRequest(const FileRequest &request, const QString &folder, QSqlDatabase att, QSqlDatabase src,
                   const ReportScope &scope);
