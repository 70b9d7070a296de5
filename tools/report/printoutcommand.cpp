/*
 * Turns the report tool's printout options into a request and runs it. AddPrintoutOptions
 * registers --date, --pdf and --paper. ApplyPrintoutOptions checks them against the --kind word
 * and the workbook and export options, then fills the PrintoutRequest and adjusts the ReportScope.
 * MakeReportApplication looks at the raw arguments to choose an application that can lay out text
 * for a PDF. RunPrintout builds the form and either paints it to a PDF or streams its band lines
 * to standard output, returning an exit code.
 */
#include "printoutcommand.h"

#include "settingvalues.h"

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QPdfWriter>
#include <QTextStream>

#include <cstdio>

namespace {

// Words match exactly and case-sensitively; any other word gives nullopt.
std::optional<PrintoutKind> printoutKindOf(const QString &word)
{
    if (word == QLatin1String("timelogs"))
        return PrintoutKind::TimeLogs;
    if (word == QLatin1String("totalhours"))
        return PrintoutKind::TotalHours;
    if (word == QLatin1String("daily"))
        return PrintoutKind::DailyIndividual;
    if (word == QLatin1String("who"))
        return PrintoutKind::WhoInOut;
    if (word == QLatin1String("schedule"))
        return PrintoutKind::Schedule;
    return std::nullopt;
}

} // namespace

void AddPrintoutOptions(QCommandLineParser &parser)
{
    parser.addOption(QCommandLineOption(QStringLiteral("date"), QStringLiteral("The day of --kind daily and who (default: today)."),
                                        QStringLiteral("YYYY-MM-DD")));
    parser.addOption(QCommandLineOption(QStringLiteral("pdf"), QStringLiteral("Write the printout itself as PDF to FILE."),
                                        QStringLiteral("FILE")));
    parser.addOption(QCommandLineOption(QStringLiteral("paper"),
                                        QStringLiteral("The printer's paper for --pdf: a4 or letter (default a4)."),
                                        QStringLiteral("PAPER")));
}

QString ApplyPrintoutOptions(const QCommandLineParser &parser, const QString &kindWord, ReportScope &scope,
                             PrintoutRequest &request)
{
    const auto isSet = [&](const char *name) { return parser.isSet(QString::fromLatin1(name)); };
    const auto value = [&](const char *name) { return parser.value(QString::fromLatin1(name)); };
    // A printout goes to stdout or a PDF, so any workbook or export output rules out --pdf and
    // also disables the printout kind below.
    const bool toFile = isSet("xlsx") || isSet("export-text") || isSet("export-xlsx");
    if (isSet("pdf")) {
        if (toFile)
            return QStringLiteral("--pdf cannot be combined with --xlsx, --export-text or --export-xlsx");
        request.pdfPath = value("pdf");
        if (request.pdfPath.isEmpty())
            return QStringLiteral("--pdf: the file name is empty");
    }
    if (isSet("paper")) {
        if (!isSet("pdf"))
            return QStringLiteral("--paper applies to --pdf only");
        const QString paper = value("paper").toLower();
        if (paper == QLatin1String("letter"))
            request.paper = QPageSize(QPageSize::Letter);
        else if (paper != QLatin1String("a4"))
            return QStringLiteral("--paper: '") + value("paper") + QStringLiteral("' is not one of a4, letter");
    }
    // The time logs go to a workbook with --xlsx, else they are the printout.
    const std::optional<PrintoutKind> kind = toFile ? std::nullopt : printoutKindOf(kindWord);
    request.kind = kind;
    // Comparing an empty optional with a kind is false, so with no printout kind both flags are
    // false and --date is refused.
    const bool oneDay = kind == PrintoutKind::DailyIndividual || kind == PrintoutKind::WhoInOut;
    const bool perLine = kind == PrintoutKind::TimeLogs || kind == PrintoutKind::DailyIndividual;
    if (isSet("date") && !oneDay)
        return QStringLiteral("--date applies to --kind daily and who only");
    // Without a kind or a PDF path, the remaining options belong to the other report paths and the
    // scope is left untouched.
    if (!request.wanted())
        return QString();
    if (isSet("per-line") && !perLine)
        return QStringLiteral("--per-line applies to --kind timelogs and daily only");

    // Colours as the operator last chose them in a scope dialog.
    scope.enhancedPrinting = Setting::PrintEnhance.get();
    // A PDF of a kind outside the printout kinds takes only the colour setting.
    if (!kind)
        return QString();
    // Without --per-line, the kind's saved count is used: time logs have their own setting, and
    // daily uses the general one.
    if (perLine && !isSet("per-line"))
        scope.recordsPerLine = (kind == PrintoutKind::TimeLogs ? Setting::PrintRecordsPerLineTimeLogs : Setting::PrintRecordsPerLine).get();
    scope.headerKind = 0;
    // Only the total-hours form works from first-in and last-out times.
    scope.firstInLastOut = kind == PrintoutKind::TotalHours;
    if (oneDay) {
        // The one-day kinds fix the range themselves, so these options are refused; "--kind who
        // --from …" gives "--from does not apply to --kind who; …".
        for (const char *name : {"from", "to", "preset", "blank-lines", "records"})
            if (isSet(name))
                return QStringLiteral("--%1 does not apply to --kind %2; it covers the one day of --date")
                    .arg(QString::fromLatin1(name), kindWord);
        QDate day = QDate::currentDate();
        if (isSet("date")) {
            // The format is strict; a value missing its day gives an invalid date and a refusal.
            day = QDate::fromString(value("date"), QStringLiteral("yyyy-MM-dd"));
            if (!day.isValid())
                return QStringLiteral("--date: '%1' is no date YYYY-MM-DD").arg(value("date"));
        }
        scope.datePreset = DatePreset::Range;
        scope.allDates = false;
        // From and to are the same midnight, naming the single day.
        scope.fromDate = QDateTime(day, QTime(0, 0));
        scope.toDate = scope.fromDate;
    }
    return QString();
}

std::unique_ptr<QCoreApplication> MakeReportApplication(int &argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        // Both the "--pdf FILE" and "--pdf=FILE" forms are matched here, since the parser is not
        // yet available.
        if (arg == "--pdf" || arg.startsWith("--pdf=")) {
            // Laying out text needs fonts, not a screen.
            if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
                qputenv("QT_QPA_PLATFORM", "offscreen");
            return std::make_unique<QGuiApplication>(argc, argv);
        }
    }
    return std::make_unique<QCoreApplication>(argc, argv);
}

int RunPrintout(const PrintoutRequest &request, QSqlDatabase att, QSqlDatabase src, const ReportScope &scope, QString &error)
{
    // A plain PDF request with no printout kind prints the Detail form.
    const std::unique_ptr<PrintoutForm> form = MakePrintout(request.kind.value_or(PrintoutKind::Detail), att, src, scope);
    BandedReport &report = form->report();
    std::optional<ReportRun> run;
    if (!request.pdfPath.isEmpty()) {
        QPdfWriter writer(request.pdfPath);
        writer.setPageSize(request.paper);
        writer.setTitle(report.title);
        writer.setCreator(QStringLiteral("Punchkeep"));
        // Page setup runs after setPageSize, so the report's own setup is not overwritten by the
        // requested paper.
        ReportEngine::applyPageSetup(report, writer);
        QString why;
        run = ReportEngine::paint(report, writer, QDateTime::currentDateTime(), &why);
        if (!run) {
            error = QStringLiteral("cannot write %1: %2").arg(request.pdfPath, why);
            return 2;
        }
    } else {
        QTextStream out(stdout);
        out.setEncoding(QStringConverter::Utf8);
        QString why;
        run = ReportEngine::lines(report, [&out](const QString &line) { out << line << '\n'; }, &why);
        out.flush();
        if (!run) {
            error = QStringLiteral("cannot read the records: %1").arg(why);
            return 2;
        }
    }
    // The exit codes are 2 when writing or reading failed, and 1 when nothing was produced, with
    // the form's reason on stderr. Text lines may already have been written before either code is
    // returned.
    if (!run->produced) {
        std::fprintf(stderr, "%s\n", qPrintable(form->notProducedReason()));
        return 1;
    }
    return 0;
}
