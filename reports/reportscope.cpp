/*
 * Builds a report run's scope: the record formats offered, the schedule margins read from and
 * written to the stored settings, the date range a preset stands for, the checks on working hours
 * with the dialog wording of each refused field, and the report title. CheckWorkingHours compares
 * fromDate and toDate, so for a preset those hold its range only after ResolveDateRange has run.
 */
#include "reportscope.h"

#include "patternformat.h"
#include "settingvalues.h"
#include "swipe.h"

const QStringList &RecordFormats()
{
    static const QStringList formats{QStringLiteral(" AM/PMhh:mm:ss"), QStringLiteral(" HH:mm:ss"),
                                     QStringLiteral(" AM/PMhh:mm"), QStringLiteral(" HH:mm")};
    return formats;
}

ScheduleRules ScheduleRules::fromSettings()
{
    // Clamps each stored value, so a setting of -5 reads as 0 and one of 900 as 720.
    const auto minutes = [](const SettingValue<int> &setting) { return qBound(0, setting.get(), kMaxMinutes); };
    ScheduleRules rules;
    rules.earlyMarginMinutes = minutes(Setting::ScheduleEarlyMargin);
    rules.lateMarginMinutes = minutes(Setting::ScheduleLateMargin);
    rules.graceMinutes = minutes(Setting::ScheduleGrace);
    return rules;
}

void ScheduleRules::save() const
{
    Setting::ScheduleEarlyMargin.set(earlyMarginMinutes);
    Setting::ScheduleLateMargin.set(lateMarginMinutes);
    Setting::ScheduleGrace.set(graceMinutes);
}

void ReportScope::setRecordFormat(int index)
{
    // An index outside the list, such as -1 or 4, falls back to the first format.
    recordFormat = RecordFormats().value(index, RecordFormats().at(0));
    // The width is measured by formatting the present time with the chosen format, giving the
    // length of one formatted record.
    formatWidth = int(FormatDateTime(recordFormat, QDateTime::currentDateTime()).size());
}

void ResolveDateRange(ReportScope &scope, const QDateTime &now)
{
    const QDate today = now.date();
    // dayOfWeek runs from 1 for Monday to 7 for Sunday, so on a Wednesday (3) this steps back 2
    // days to Monday.
    const QDate weekStart = today.addDays(1 - today.dayOfWeek());
    const QDate monthStart(today.year(), today.month(), 1);
    const QTime midnight(0, 0);
    switch (scope.datePreset) {
    case DatePreset::ThisWeek:
        scope.fromDate = QDateTime(weekStart, midnight);
        scope.toDate = now;
        break;
    case DatePreset::LastWeek:
        // Last week ends at Sunday's midnight, the start of that day rather than its end.
        scope.toDate = QDateTime(weekStart.addDays(-1), midnight);
        scope.fromDate = QDateTime(weekStart.addDays(-7), midnight);
        break;
    case DatePreset::ThisMonth:
        scope.fromDate = QDateTime(monthStart, midnight);
        scope.toDate = now;
        break;
    case DatePreset::LastMonth: {
        // The day before the first of the month is the last day of the month before, and in
        // January that is 31 December of the year before.
        const QDate lastDay = monthStart.addDays(-1);
        scope.toDate = QDateTime(lastDay, midnight);
        scope.fromDate = QDateTime(QDate(lastDay.year(), lastDay.month(), 1), midnight);
        break;
    }
    case DatePreset::All:
    case DatePreset::Range:
        break;
    }
    // All and Range keep the dates already set; only the flag follows the preset.
    scope.allDates = scope.datePreset == DatePreset::All;
}

std::optional<HoursFault> CheckWorkingHours(const ReportScope &s)
{
    const auto after = [](QTime later, QTime earlier) { return LaterTimeOfDay(MsOfDay(later), MsOfDay(earlier)); };
    // Only the dates are compared, so a toDate earlier on the same day passes.
    if (s.toDate.date() < s.fromDate.date())
        return HoursFault::DateOrder;
    if (s.detailKind == 2) {
        if (!after(s.stdEnd, s.stdStart))
            return HoursFault::StdStart;
        if (s.satEnabled && !after(s.satEnd, s.satStart))
            return HoursFault::SatStart;
    } else if (s.detailKind == 3) {
        if (!after(s.s1End, s.s1Start))
            return HoursFault::Std1Start;
        // Session 2 is also refused when session 1 starts later than it.
        if (!after(s.s2End, s.s2Start) || after(s.s1Start, s.s2Start))
            return HoursFault::Std2Start;
        if (s.sat1Enabled && !after(s.sat1End, s.sat1Start))
            return HoursFault::Sat1Start;
        if (s.sat2Enabled) {
            if (!s.sat1Enabled)
                return HoursFault::Sat1Enable;
            // On Saturday the second session must start after the first one ends, not merely after
            // it starts.
            if (!after(s.sat2End, s.sat2Start) || !after(s.sat2Start, s.sat1End))
                return HoursFault::Sat2Start;
        }
    }
    return std::nullopt;
}

QString HoursFaultField(HoursFault fault)
{
    switch (fault) {
    case HoursFault::DateOrder:
        return QStringLiteral("From, later than To");
    case HoursFault::StdStart:
        return QStringLiteral("Standard, from");
    case HoursFault::SatStart:
        return QStringLiteral("Saturday, from");
    case HoursFault::Std1Start:
        return QStringLiteral("Standard, session 1 from");
    case HoursFault::Std2Start:
        return QStringLiteral("Standard, session 2 from");
    case HoursFault::Sat1Enable:
        return QStringLiteral("Saturday, session 1");
    case HoursFault::Sat1Start:
        return QStringLiteral("Saturday, session 1 from");
    case HoursFault::Sat2Start:
        return QStringLiteral("Saturday, session 2 from");
    }
    // Reached only for a value outside the listed cases.
    return QString();
}

QString DetailReportTitle(const ReportScope &scope)
{
    static const char *const families[] = {"Time Logs Detail", "Total Hours Detail", "Attendance", "Attendance"};
    static const char *const records[] = {" (All)", " (Clock)", " (IN/OUT)"};
    // Both indexes are clamped, so kinds 2 and 3 share "Attendance"; kind 1 with Clock gives
    // "Total Hours Detail (Clock)".
    return QString::fromLatin1(families[qBound(0, scope.detailKind, 3)])
        + QString::fromLatin1(records[qBound(0, int(scope.recordsOfInterest), 2)]);
}
