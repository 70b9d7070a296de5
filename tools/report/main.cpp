// punchkeep-report: prints the text of an attendance report from the database
// files of a program folder or from the central history, for payroll scripts
// and checks without a screen.
#include "centralcopy.h"
#include "databasefile.h"
#include "filecommands.h"
#include "printoutcommand.h"
#include "recordquery.h"
#include "reportscope.h"
#include "schedulesource.h"
#include "tdsrc.h"
#include "textreport.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <tuple>

namespace {

// The exit code for any refused option or input; main turns every OptionError into it.
constexpr int kBadInput = 2;
// The words' order at the --kind choice makes the index the kind, so attendance is 1, attendance2
// is 2 and schedule is 8.
constexpr int kScheduleKind = 8; // index of "schedule" among the --kind words

struct OptionError
{
    QString text;
};

// Every refusal, in parsing and in run, ends in this throw, which main catches.
[[noreturn]] void fail(const QString &text)
{
    throw OptionError{text};
}

QTime parseClock(const QString &text, const QString &option)
{
    // Each half is trimmed, so "9:00 - 17:00" parses like "9:00-17:00".
    const QTime t = QTime::fromString(text.trimmed(), QStringLiteral("H:mm"));
    if (!t.isValid())
        fail(QStringLiteral("%1: '%2' is no time of day HH:MM").arg(option, text));
    return t;
}

std::pair<QTime, QTime> parseHours(const QString &text, const QString &option)
{
    // Exactly one '-' is allowed; whether the end is later than the start is left to
    // CheckWorkingHours.
    const QStringList parts = text.split(QLatin1Char('-'));
    if (parts.size() != 2)
        fail(QStringLiteral("%1: '%2' is no range HH:MM-HH:MM").arg(option, text));
    return {parseClock(parts.at(0), option), parseClock(parts.at(1), option)};
}

QDate parseDate(const QString &text, const QString &option)
{
    const QDate d = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    if (!d.isValid())
        fail(QStringLiteral("%1: '%2' is no date YYYY-MM-DD").arg(option, text));
    return d;
}

int parseNumber(const QString &text, const QString &option, int low, int high)
{
    bool ok = false;
    // Both bounds are inclusive, e.g. --ot-min 120 is accepted and 121 refused.
    const int v = text.toInt(&ok);
    if (!ok || v < low || v > high)
        fail(QStringLiteral("%1: '%2' is no whole number from %3 to %4").arg(option, text, QString::number(low), QString::number(high)));
    return v;
}

int choice(const QString &text, const QString &option, const QStringList &words)
{
    // An exact, case-sensitive match whose index is the value, e.g. --preset last-week gives 1.
    const int i = int(words.indexOf(text));
    if (i < 0)
        fail(QStringLiteral("%1: '%2' is not one of %3").arg(option, text, words.join(QStringLiteral(", "))));
    return i;
}

QString faultText(HoursFault fault)
{
    switch (fault) {
    case HoursFault::DateOrder:
        return QStringLiteral("--to: the last day is before the first day");
    case HoursFault::StdStart:
        return QStringLiteral("--std: the end must be later than the start");
    case HoursFault::SatStart:
        return QStringLiteral("--sat: the end must be later than the start");
    case HoursFault::Std1Start:
        return QStringLiteral("--s1: the end must be later than the start");
    case HoursFault::Std2Start:
        return QStringLiteral("--s2: the end must be later than the start, and the start not before that of --s1");
    case HoursFault::Sat1Enable:
        return QStringLiteral("--sat2: needs --sat1 as well");
    case HoursFault::Sat1Start:
        return QStringLiteral("--sat1: the end must be later than the start");
    case HoursFault::Sat2Start:
        return QStringLiteral("--sat2: the end must be later than the start, and the start later than the end of --sat1");
    }
    return QString();
}

// Everything the command line asks for; a non-empty `central` makes main copy the central history
// before running.
struct Request
{
    QString folder;
    QString central; // a connection string: the report reads the central history
    QStringList stations;
    ReportScope scope;
    FileRequest file;
    PrintoutRequest printout;
};

// Builds the parser, refuses unknown or positional arguments and wrong combinations, and fills the
// scope. Every refusal throws through fail.
Request parseArguments(const QStringList &arguments)
{
    QCommandLineParser parser;
    const auto valued = [&](const char *name, const char *help, const char *value) {
        parser.addOption(QCommandLineOption(QString::fromLatin1(name), QString::fromLatin1(help), QString::fromLatin1(value)));
    };
    valued("folder", "Program folder holding attend.mdb and sysdat.mdb.", "DIR");
    valued("central", "Report from the central server's history instead of a program folder.", "CONNINFO");
    valued("stations", "Only these stations' swipes (--central).", "A,B");
    valued("kind", "detail, attendance, attendance2, filo, timelogs, totalhours, daily, who or schedule.", "KIND");
    valued("from", "First day of the range.", "YYYY-MM-DD");
    valued("to", "Last day of the range.", "YYYY-MM-DD");
    valued("preset", "this-week, last-week, this-month, last-month or all.", "PRESET");
    valued("now", "The present for the presets.", "YYYY-MM-DD HH:MM:SS");
    valued("person", "Only this person: a card number, or a name that one card holder has.", "CARD|NAME");
    valued("records", "all, clock or inout.", "RECORDS");
    valued("format", "Record format 0..3.", "N");
    parser.addOption(QCommandLineOption(QStringLiteral("blank-lines"), QStringLiteral("A line for each day without swipes.")));
    valued("std", "Standard hours.", "HH:MM-HH:MM");
    valued("sat", "Saturday hours (enables them).", "HH:MM-HH:MM");
    valued("s1", "Session 1 hours.", "HH:MM-HH:MM");
    valued("s2", "Session 2 hours.", "HH:MM-HH:MM");
    valued("sat1", "Saturday session 1 (enables it).", "HH:MM-HH:MM");
    valued("sat2", "Saturday session 2 (enables it).", "HH:MM-HH:MM");
    valued("ot-min", "Minimum overtime in minutes, 0..120.", "N");
    valued("ot-mul", "Overtime multiple in minutes, 0..60.", "N");
    valued("workgroup", "Only the members of this workgroup (--kind schedule).", "NAME");
    valued("early-margin", "Minutes before a session's start its swipes count from (--kind schedule).", "N");
    valued("late-margin", "Minutes after a session's end its swipes count to (--kind schedule).", "N");
    valued("grace", "Minutes after a session's start a first IN is not late yet (--kind schedule).", "N");
    AddFileOptions(parser);
    AddPrintoutOptions(parser);
    const QCommandLineOption help = parser.addHelpOption();
    parser.setApplicationDescription(QStringLiteral(
        "Prints the text of a report from the database files of a program folder, or from the central "
        "server's history with --central."));
    // Unknown options and missing values also go through fail, so they exit with 2.
    if (!parser.parse(arguments))
        fail(parser.errorText());
    if (parser.isSet(help)) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        // Exits directly, so --help skips every later check.
        std::exit(0);
    }
    if (!parser.positionalArguments().isEmpty())
        fail(QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().first()));
    const auto value = [&](const char *name) { return parser.value(QString::fromLatin1(name)); };
    const auto isSet = [&](const char *name) { return parser.isSet(QString::fromLatin1(name)); };

    Request r;
    if (isSet("central") && isSet("folder"))
        fail(QStringLiteral("--central and --folder cannot be combined: a report reads the central server or a program folder"));
    if (isSet("stations") && !isSet("central"))
        fail(QStringLiteral("--stations applies to --central only"));
    // Without --folder the program's own folder is used; with --central, main replaces it with the
    // temporary copy.
    r.folder = isSet("folder") ? value("folder") : QCoreApplication::applicationDirPath();
    r.central = value("central");
    if (isSet("central") && r.central.trimmed().isEmpty())
        fail(QStringLiteral("--central: the connection string is empty"));
    // Blank names are skipped, e.g. "A, ,B" gives A and B, while a list holding only commas is
    // refused.
    if (isSet("stations")) {
        for (const QString &id : value("stations").split(QLatin1Char(',')))
            if (!id.trimmed().isEmpty())
                r.stations << id.trimmed();
        if (r.stations.isEmpty())
            fail(QStringLiteral("--stations: no station named"));
    }
    ReportScope &s = r.scope;

    // Without --kind, 0 (detail) is used.
    const int kind = isSet("kind") ? choice(value("kind"), QStringLiteral("--kind"),
                                            {QStringLiteral("detail"), QStringLiteral("attendance"), QStringLiteral("attendance2"),
                                             QStringLiteral("filo"), QStringLiteral("timelogs"), QStringLiteral("totalhours"),
                                             QStringLiteral("daily"), QStringLiteral("who"), QStringLiteral("schedule")})
                                   : 0;
    const bool schedule = kind == kScheduleKind;
    s.recordsOfInterest = RecordsOfInterest(
        isSet("records") ? choice(value("records"), QStringLiteral("--records"),
                                  {QStringLiteral("all"), QStringLiteral("clock"), QStringLiteral("inout")})
                         : 0);
    // Every kind but detail, and --records inout, select first-in-last-out.
    s.firstInLastOut = kind > 0 || s.recordsOfInterest == RecordsOfInterest::InOut;
    // Detail gives 0 or 1 by first-in-last-out, and kind k gives k + 1, e.g. attendance (1) gives
    // 2 and schedule (8) gives 9.
    s.detailKind = kind == 0 ? (s.firstInLastOut ? 1 : 0) : kind + 1;
    s.headerKind = kind;
    s.setRecordFormat(isSet("format") ? parseNumber(value("format"), QStringLiteral("--format"), 0, 3) : 0);
    s.blankLines = isSet("blank-lines");
    if (isSet("person")) {
        s.allPersons = false;
        s.personName = value("person");
        // Digits are a card number: two card holders may share a name.
        bool digits = false;
        // Only a positive whole number is a card; "0", "-5" or a name stays a name lookup.
        const int card = s.personName.toInt(&digits);
        if (digits && card > 0)
            s.personCard = card;
    }

    // Hours: the scope dialogs' first-run values unless given.
    const auto hours = [&](const char *name, QTime &start, QTime &end, QTime defStart, QTime defEnd, int forKind) {
        start = defStart;
        end = defEnd;
        if (!isSet(name))
            return false;
        const QString option = QStringLiteral("--") + QString::fromLatin1(name);
        if (kind != forKind)
            fail(QStringLiteral("%1 applies to --kind %2 only")
                     .arg(option, forKind == 1 ? QStringLiteral("attendance") : QStringLiteral("attendance2")));
        std::tie(start, end) = parseHours(value(name), option);
        return true;
    };
    // Also runs when --std or --sat comes with another kind, so that the lambda can refuse them.
    if (kind == 1 || isSet("std") || isSet("sat")) {
        hours("std", s.stdStart, s.stdEnd, QTime(9, 0), QTime(17, 0), 1);
        s.satEnabled = hours("sat", s.satStart, s.satEnd, QTime(9, 0), QTime(13, 0), 1);
    }
    if (kind == 2 || isSet("s1") || isSet("s2") || isSet("sat1") || isSet("sat2")) {
        hours("s1", s.s1Start, s.s1End, QTime(9, 0), QTime(13, 0), 2);
        hours("s2", s.s2Start, s.s2End, QTime(14, 0), QTime(17, 30), 2);
        s.sat1Enabled = hours("sat1", s.sat1Start, s.sat1End, QTime(9, 0), QTime(13, 0), 2);
        s.sat2Enabled = hours("sat2", s.sat2Start, s.sat2End, QTime(14, 0), QTime(15, 30), 2);
    }
    // Accepted for kind indexes 1 to 4; detail (0) and kinds from 5 on refuse them.
    for (const char *name : {"ot-min", "ot-mul"})
        if (isSet(name) && (kind == 0 || kind > 4))
            fail(QStringLiteral("--%1 applies to --kind attendance and attendance2 only").arg(QString::fromLatin1(name)));
    if (schedule) {
        if (isSet("blank-lines"))
            fail(QStringLiteral("--blank-lines does not apply to --kind schedule"));
        s.workgroupName = value("workgroup");
        if (isSet("workgroup") && s.workgroupName.isEmpty())
            fail(QStringLiteral("--workgroup: the name is empty"));
        // Starts from the stored schedule settings, which the margin and grace options override
        // with 0..kMaxMinutes.
        s.schedule = ScheduleRules::fromSettings();
        const auto minutes = [&](const char *name, int &into) {
            if (isSet(name))
                into = parseNumber(value(name), QStringLiteral("--") + QString::fromLatin1(name), 0, ScheduleRules::kMaxMinutes);
        };
        minutes("early-margin", s.schedule.earlyMarginMinutes);
        minutes("late-margin", s.schedule.lateMarginMinutes);
        minutes("grace", s.schedule.graceMinutes);
    } else {
        for (const char *name : {"workgroup", "early-margin", "late-margin", "grace"})
            if (isSet(name))
                fail(QStringLiteral("--%1 applies to --kind schedule only").arg(QString::fromLatin1(name)));
    }
    // Overtime defaults are 15 and 5 minutes for every kind but detail and schedule.
    if (kind > 0 && !schedule) {
        s.otMinimum = isSet("ot-min") ? parseNumber(value("ot-min"), QStringLiteral("--ot-min"), 0, 120) : 15;
        s.otMultiple = isSet("ot-mul") ? parseNumber(value("ot-mul"), QStringLiteral("--ot-mul"), 0, 60) : 5;
    }

    // Dates.
    const bool range = isSet("from") || isSet("to");
    if (range && isSet("preset"))
        fail(QStringLiteral("--preset cannot be combined with --from and --to"));
    if (range) {
        if (!isSet("from") || !isSet("to"))
            fail(QStringLiteral("--from and --to go together"));
        s.datePreset = DatePreset::Range;
        // Both days begin at midnight.
        s.fromDate = QDateTime(parseDate(value("from"), QStringLiteral("--from")), QTime(0, 0));
        s.toDate = QDateTime(parseDate(value("to"), QStringLiteral("--to")), QTime(0, 0));
    } else {
        // Without --preset, index 0 (this-week) is used.
        s.datePreset = DatePreset(isSet("preset") ? choice(value("preset"), QStringLiteral("--preset"),
                                                           {QStringLiteral("this-week"), QStringLiteral("last-week"),
                                                            QStringLiteral("this-month"), QStringLiteral("last-month"),
                                                            QStringLiteral("all")})
                                                  : 0);
    }
    QDateTime now = QDateTime::currentDateTime();
    if (isSet("now")) {
        // A date alone is accepted as well and means that day at midnight.
        now = QDateTime::fromString(value("now"), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        if (!now.isValid())
            now = QDateTime(QDate::fromString(value("now"), QStringLiteral("yyyy-MM-dd")), QTime(0, 0));
        if (!now.isValid())
            fail(QStringLiteral("--now: '%1' is no time YYYY-MM-DD HH:MM:SS").arg(value("now")));
    }
    // Turns the preset into from and to dates relative to `now`.
    ResolveDateRange(s, now);
    // The schedule lists no session that has not started by then.
    s.schedule.present = now;
    // All leaves both dates to the report, so only the hours are checked then.
    if (const std::optional<HoursFault> fault = CheckWorkingHours(s))
        fail(faultText(*fault));
    // The raw --kind word, empty when absent, is passed on; ReadFileOptions also writes records
    // per line and new page into the scope.
    r.file = ReadFileOptions(parser, value("kind"), s);
    if (!r.file.error.isEmpty())
        fail(r.file.error);
    // A non-empty refusal from the printout options ends parsing like any other refusal.
    if (const QString refusal = ApplyPrintoutOptions(parser, value("kind"), s, r.printout); !refusal.isEmpty())
        fail(refusal);
    return r;
}

// Newlines become spaces, so a multi-line error fits on one stderr line.
QString oneLine(QString text)
{
    return text.replace(QLatin1Char('\n'), QLatin1Char(' ')).trimmed();
}

int run(const Request &request)
{
    // Absolute and ending in '/', so file names can be appended directly.
    const QString folder = QDir(request.folder).absolutePath() + QLatin1Char('/');
    const QString attName = QStringLiteral("report-att");
    const QString srcName = QStringLiteral("report-src");
    // Both files must exist; the plain existence check gives a clearer message than a failed open.
    for (const auto &[name, file, kind] :
         {std::tuple{attName, DatabaseFile::attendanceFile(), DatabaseFile::Kind::Attendance},
          std::tuple{srcName, DatabaseFile::systemFile(), DatabaseFile::Kind::System}}) {
        const QString path = folder + file;
        if (!QFileInfo(path).isFile())
            fail(QStringLiteral("cannot read %1: no such file").arg(path));
        const Status st = OpenStationDatabase(name, path, kind, true);
        if (!st)
            fail(QStringLiteral("cannot read %1").arg(oneLine(st.errorString())));
    }
    // Fetches the connections opened above without opening them again.
    const QSqlDatabase att = QSqlDatabase::database(attName, false);
    const QSqlDatabase src = QSqlDatabase::database(srcName, false);

    QString error;
    // Three outcomes: no value means a read error (exit 2), false prints "No record." and exits
    // with 1, and true goes on.
    const std::optional<bool> any = HasRecords(att, &error);
    if (!any)
        fail(QStringLiteral("cannot read %1: %2").arg(folder + DatabaseFile::attendanceFile(), oneLine(error)));
    if (!*any) {
        std::fputs("No record.\n", stderr);
        return 1;
    }
    // --person must match exactly one card holder; for several, the message lists their cards so
    // the user can give one.
    if (!request.scope.allPersons) {
        const std::optional<QList<ReportPerson>> persons = PersonsInScope(src, request.scope, &error);
        if (!persons)
            fail(QStringLiteral("cannot read %1: %2").arg(folder + DatabaseFile::systemFile(), oneLine(error)));
        if (persons->isEmpty())
            fail(request.scope.personCard
                     ? QStringLiteral("--person: no card holder has card %1").arg(*request.scope.personCard)
                     : QStringLiteral("--person: nobody is named '%1'").arg(request.scope.personName));
        if (persons->size() > 1) {
            QStringList cards;
            for (const ReportPerson &person : *persons)
                cards << QString::number(person.cardNo);
            fail(QStringLiteral("--person: %1 card holders are named '%2' (cards %3); give the card number")
                     .arg(QString::number(persons->size()), request.scope.personName, cards.join(QStringLiteral(", "))));
        }
    }

    // The named workgroup must exist among the schedules, compared by exact name.
    if (!request.scope.workgroupName.isEmpty()) {
        const std::optional<QHash<qint64, WorkSchedule>> groups = ReadWorkSchedules(src, &error);
        if (!groups)
            fail(QStringLiteral("cannot read %1: %2").arg(folder + DatabaseFile::systemFile(), oneLine(error)));
        const auto named = std::find_if(groups->cbegin(), groups->cend(), [&request](const WorkSchedule &group) {
            return group.name == request.scope.workgroupName;
        });
        if (named == groups->cend())
            fail(QStringLiteral("--workgroup: no workgroup is named '%1'").arg(request.scope.workgroupName));
    }

    // A file option comes first, then a printout, and otherwise the text report.
    if (request.file.what != FileRequest::What::None)
        return RunFileRequest(request.file, folder, att, src, request.scope);

    if (request.printout.wanted()) {
        const int code = RunPrintout(request.printout, att, src, request.scope, error);
        // Code 2 carries its reason in `error` and ends like a refused option; other codes are
        // returned as they are.
        if (code == 2)
            fail(oneLine(error));
        return code;
    }
    QTextStream out(stdout);
    // UTF-8 whatever the locale.
    out.setEncoding(QStringConverter::Utf8);
    TextReport report(att, src, request.scope);
    // Each line is written as the report produces it. The stream is flushed before the status is
    // checked, so lines already made appear before any error.
    const Status st = report.run([&out](const QString &line) { out << line << '\n'; });
    out.flush();
    if (!st)
        fail(QStringLiteral("cannot read the records: %1").arg(oneLine(st.errorString())));
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    const std::unique_ptr<QCoreApplication> app = MakeReportApplication(argc, argv);
    try {
        Request request = parseArguments(app->arguments());
        // The central history becomes a program folder of its own, so every
        // report runs on it as on a station's files.
        QTemporaryDir centralFolder;
        if (!request.central.isEmpty()) {
            if (!centralFolder.isValid())
                fail(QStringLiteral("cannot make a temporary folder: %1").arg(centralFolder.errorString()));
            const CentralCopyResult copied = CopyCentralHistory(request.central, request.stations, centralFolder.path());
            // Bad input ends like a refused option. Any other failure is printed and its own code
            // returned, without running a report.
            if (copied.exitCode == kBadInput)
                fail(copied.error);
            if (copied.exitCode != 0) {
                std::fprintf(stderr, "punchkeep-report: %s\n", qPrintable(copied.error));
                return copied.exitCode;
            }
            // From here on the copy is read like a station's program folder.
            request.folder = centralFolder.path();
        }
        return run(request);
    } catch (const OptionError &e) {
        std::fprintf(stderr, "punchkeep-report: %s\n", qPrintable(e.text));
        return kBadInput;
    }
}
