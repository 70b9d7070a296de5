#pragma once

#include "printoutform.h"
#include "reportscope.h"

#include <QPageSize>
#include <QSqlDatabase>
#include <QString>

#include <memory>
#include <optional>

class QCommandLineParser;
class QCoreApplication;

// What punchkeep-report is to do beyond the text of the detail reports: print
// the band lines of a printout kind, or write any kind's printout as PDF.
struct PrintoutRequest
{
    std::optional<PrintoutKind> kind; // the printout kinds the text report does not cover
    QString pdfPath;
    // The paper in the printer; forms with a paper of their own keep theirs.
    QPageSize paper{QPageSize::A4};

    bool wanted() const { return kind || !pdfPath.isEmpty(); }
};

// --pdf; --per-line and --new-page are shared with the workbooks.
void AddPrintoutOptions(QCommandLineParser &parser);

// Reads --per-line, --new-page, --date and --pdf for the --kind word and sets
// the scope a printout kind needs. Returns the reason for refusing the
// options; empty when they fit.
QString ApplyPrintoutOptions(const QCommandLineParser &parser, const QString &kindWord, ReportScope &scope,
                             PrintoutRequest &request);

// The application: one that can lay out text when a PDF is asked for.
std::unique_ptr<QCoreApplication> MakeReportApplication(int &argc, char **argv);

// Writes the printout as PDF, or its band lines to standard output. Returns
// the exit code; `error` holds the refusal when there is one.
int RunPrintout(const PrintoutRequest &request, QSqlDatabase att, QSqlDatabase src, const ReportScope &scope,
                QString &error);
