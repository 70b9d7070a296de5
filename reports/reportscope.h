#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTime>

#include <optional>

enum class DatePreset { ThisWeek = 0, LastWeek = 1, ThisMonth = 2, LastMonth = 3, All = 4, Range = 5 };
enum class RecordsOfInterest { All = 0, Clock = 1, InOut = 2 };

// The four record formats, in the order the dialogs offer them.
const QStringList &RecordFormats();

// How swipes are matched to scheduled sessions: a session's window opens the
// early margin before its start and closes the late margin after its end; a
// first IN more than the grace after the start is late. All in minutes.
struct ScheduleRules
{
    int earlyMarginMinutes = 120; // the defaults of the stored settings
    int lateMarginMinutes = 240;
    int graceMinutes = 5;
    // Sessions that start later are not listed: they are not missed yet. An
    // invalid time stands for the clock's now when the report starts.
    QDateTime present;

    // The longest margin or grace accepted: half a day.
    static constexpr int kMaxMinutes = 720;
    // As the operator last set them (ScheduleEarlyMargin, ScheduleLateMargin,
    // ScheduleGrace), each kept within 0..kMaxMinutes.
    static ScheduleRules fromSettings();
    void save() const;
};

// Parameters and options of one report run, filled from a scope dialog or the
// command line before the report starts. Hours a dialog lacks stay 00:00.
struct ReportScope
{
    bool allDates = false;
    DatePreset datePreset = DatePreset::ThisWeek;
    QDateTime fromDate;
    QDateTime toDate;
    bool allPersons = true;
    // The person of a report of one: by card when known (two staff may share a
    // name), else by name.
    QString personName;
    std::optional<int> personCard;
    RecordsOfInterest recordsOfInterest = RecordsOfInterest::All;
    QString recordFormat = RecordFormats().at(0);
    int formatWidth = 0;
    int recordsPerLine = 6;
    bool blankLines = false;
    bool newPagePerPerson = false;
    bool enhancedPrinting = true;
    bool previewOnly = true;
    bool firstInLastOut = false;

    QTime stdStart{0, 0}, stdEnd{0, 0};
    bool satEnabled = false;
    QTime satStart{0, 0}, satEnd{0, 0};
    QTime s1Start{0, 0}, s1End{0, 0}, s2Start{0, 0}, s2End{0, 0};
    bool sat1Enabled = false;
    QTime sat1Start{0, 0}, sat1End{0, 0};
    bool sat2Enabled = false;
    QTime sat2Start{0, 0}, sat2End{0, 0};
    int otMinimum = 0;
    int otMultiple = 0;

    // The schedule report: only the members of this workgroup (empty: all).
    QString workgroupName;
    ScheduleRules schedule;

    int detailKind = 0; // 0 time logs detail, 1 total hours detail, 2 one-session, 3 two-session
    int headerKind = 0; // 0 no hours, 1 one-session hours, 2 two-session hours

    // Sets recordFormat from the item index and formatWidth from it.
    void setRecordFormat(int index);
};

// fromDate and toDate of a preset other than All and Range, seen from `now`.
void ResolveDateRange(ReportScope &scope, const QDateTime &now);

// The working-hours field that a check refuses; the dialogs put the focus on
// the matching control, the command line names the option.
enum class HoursFault {
    DateOrder,      // toDate before fromDate
    StdStart,       // one-session end not after start
    SatStart,       // one-session Saturday end not after start
    Std1Start,      // session 1 end not after start
    Std2Start,      // session 2 end not after start, or starting before session 1
    Sat1Enable,     // Saturday session 2 without Saturday session 1
    Sat1Start,      // Saturday session 1 end not after start
    Sat2Start,      // Saturday session 2 end not after start, or not after session 1
};

// The checks on Confirm of the one-session (detailKind 2) and two-session
// (detailKind 3) scopes, in their order; nullopt when the scope passes.
std::optional<HoursFault> CheckWorkingHours(const ReportScope &scope);
// The refused field in the dialogs' words, e.g. "Standard, from".
QString HoursFaultField(HoursFault fault);

// Report title, e.g. "Attendance (IN/OUT)".
QString DetailReportTitle(const ReportScope &scope);
