// Attendance rules over in-memory swipes: pairing, the day walk, the four
// detail-line kinds, session placement, overtime and the summary lines.
#include "detailcomposer.h"
#include "pairing.h"
#include "reportscope.h"
#include "reporttexts.h"
#include "swipesource.h"

#include <QTest>

namespace {

QTime timeOf(const QString &hhmm)
{
    // Empty or malformed text gives an invalid QTime, which is what scopeOf gets for words that
    // hold no times.
    return QTime::fromString(hhmm, QStringLiteral("HH:mm"));
}

// "2004-01-05 08:59:12.500 IN" -> a swipe; the milliseconds are dropped on reading.
Swipe swipeOf(const QString &text)
{
    // Splits at the last blank: the date and time lie left of it and the mode word right of it.
    const int blank = int(text.lastIndexOf(QLatin1Char(' ')));
    Swipe s;
    // A fixture line that does not parse stops the whole run at once, rather than failing one row.
    if (!ParseSwipeTime(text.left(blank), s.stamp))
        qFatal("bad swipe in fixture: %s", qPrintable(text));
    const QString mode = text.mid(blank + 1);
    // IN, OUT and CLOCK map to 1, 2 and 0; anything else is read as a number, so "7" gives mode 7
    // and a non-number gives 0.
    s.mode = mode == QLatin1String("IN") ? 1 : mode == QLatin1String("OUT") ? 2 : mode == QLatin1String("CLOCK") ? 0 : mode.toInt();
    return s;
}

QList<Swipe> swipesOf(const QStringList &texts)
{
    // Keeps the order given; the fixtures list swipes in time order.
    QList<Swipe> out;
    for (const QString &t : texts)
        out.append(swipeOf(t));
    return out;
}

// Options as words: "kind=2 records=inout fmt=1 blank from=2004-01-05 std=09:00-17:00
// sat=09:00-13:00 s1=.. s2=.. sat1=.. sat2=.. ot=15/5". A Saturday range enables it.
ReportScope scopeOf(const QString &options, const QList<Swipe> &swipes)
{
    // Record format 1, which shows HH:mm:ss, unless a fmt word says otherwise; in reportLines
    // fmt=0 gives PM01:59:12 and fmt=3 gives 08:00.
    ReportScope s;
    s.setRecordFormat(1);
    // Defaults the start to midnight of the first swipe's day, or to a null QDateTime when there
    // are no swipes, as in workingHoursChecks.
    s.fromDate = swipes.isEmpty() ? QDateTime() : QDateTime(swipes.first().date(), QTime(0, 0));
    // Words are separated by blanks, and runs of blanks are skipped.
    for (const QString &word : options.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // The key is the text before the first '=' and the value is all of the text after it. So
        // "ot=15/5" gives ot and 15/5, and "blank" gives an empty value.
        const QString key = word.section(QLatin1Char('='), 0, 0);
        const QString value = word.section(QLatin1Char('='), 1);
        // Both ends are parsed for every word, but only range keys use them. For kind=2 or ot=15/5
        // they are invalid and ignored; for std=09:00-17:00, a is 09:00 and b is 17:00.
        const QTime a = timeOf(value.section(QLatin1Char('-'), 0, 0));
        const QTime b = timeOf(value.section(QLatin1Char('-'), 1, 1));
        // A records value other than inout or clock means All. ot splits at '/' into minimum and
        // multiple, both in minutes as overtimeRounding shows. sat, sat1 and sat2 also switch
        // their Saturday hours on, and an unknown word stops the run.
        if (key == QLatin1String("kind"))
            s.detailKind = value.toInt();
        else if (key == QLatin1String("records"))
            s.recordsOfInterest = value == QLatin1String("inout") ? RecordsOfInterest::InOut
                : value == QLatin1String("clock")                ? RecordsOfInterest::Clock
                                                                 : RecordsOfInterest::All;
        else if (key == QLatin1String("fmt"))
            s.setRecordFormat(value.toInt());
        else if (key == QLatin1String("blank"))
            s.blankLines = true;
        else if (key == QLatin1String("from"))
            s.fromDate = QDateTime(QDate::fromString(value, Qt::ISODate), QTime(0, 0));
        else if (key == QLatin1String("std"))
            s.stdStart = a, s.stdEnd = b;
        else if (key == QLatin1String("sat"))
            s.satEnabled = true, s.satStart = a, s.satEnd = b;
        else if (key == QLatin1String("s1"))
            s.s1Start = a, s.s1End = b;
        else if (key == QLatin1String("s2"))
            s.s2Start = a, s.s2End = b;
        else if (key == QLatin1String("sat1"))
            s.sat1Enabled = true, s.sat1Start = a, s.sat1End = b;
        else if (key == QLatin1String("sat2"))
            s.sat2Enabled = true, s.sat2Start = a, s.sat2End = b;
        else if (key == QLatin1String("ot"))
            s.otMinimum = value.section(QLatin1Char('/'), 0, 0).toInt(), s.otMultiple = value.section(QLatin1Char('/'), 1).toInt();
        else
            qFatal("unknown option in fixture: %s", qPrintable(word));
    }
    return s;
}

QString pairText(const SwipePair &p)
{
    // A side reads as its HH:mm:ss time and mode, or as none when the pair lacks that side;
    // milliseconds never show.
    const auto side = [](const std::optional<Swipe> &s) {
        return s ? s->time().toString(QStringLiteral("HH:mm:ss")) + QLatin1Char('/') + QString::number(s->mode)
                 : QStringLiteral("none");
    };
    // The in side comes first, for example "08:00:00/1 12:00:00/2".
    return side(p.in) + QLatin1Char(' ') + side(p.out);
}

// One session from 09:00 to 17:00, with overtime counted from 15 minutes in steps of 5.
const QString kOneSession = QStringLiteral("kind=2 std=09:00-17:00 ot=15/5");
// Two sessions, 09:00 to 13:00 and 14:00 to 17:00, with the same overtime rule.
const QString kTwoSession = QStringLiteral("kind=3 s1=09:00-13:00 s2=14:00-17:00 ot=15/5");
// The one-session summary of a single valid day with no late, early or overtime time; the blanks
// are part of the text.
const QString kOneSummaryClean = QStringLiteral(
    " Clocked day=1, Valid day=1, Late day=0(00:00:00 ), Early Leave day=0(00:00:00 ), Overtime day=0(00:00:00 ) ");

} // namespace

// Pure rule checks: every case builds its swipes and ReportScope in memory, with no database or
// files.
class TestAttendanceRules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pairing_data();
    void pairing();
    void reportLines_data();
    void reportLines();
    void overtimeRounding_data();
    void overtimeRounding();
    void texts();
    void dateRange_data();
    void dateRange();
    void workingHoursChecks_data();
    void workingHoursChecks();
};

// The operation picks the pairing call: next is NextPair, day is DayPair without its mode flag and
// daymode is DayPair with it.
void TestAttendanceRules::pairing_data()
{
    QTest::addColumn<QString>("operation"); // next, day, daymode
    QTest::addColumn<QStringList>("swipes");
    QTest::addColumn<QStringList>("pairs");  // one per call until the end

    const QStringList fiveSwipes{QStringLiteral("2004-01-05 08:00:00 IN"), QStringLiteral("2004-01-05 12:00:00 OUT"),
                                 QStringLiteral("2004-01-05 13:00:00 IN"), QStringLiteral("2004-01-05 17:00:00 OUT"),
                                 QStringLiteral("2004-01-05 18:00:00 IN")};
    // NextPair takes swipes two at a time in order; the fifth has no partner and comes alone.
    QTest::newRow("consecutive pairs, odd swipe alone") << QStringLiteral("next") << fiveSwipes
        << QStringList{QStringLiteral("08:00:00/1 12:00:00/2"), QStringLiteral("13:00:00/1 17:00:00/2"),
                       QStringLiteral("18:00:00/1 none")};
    // A pair never crosses midnight: the 22:00 IN stands alone, and the next morning's OUT starts
    // a new pair on the in side, even though it is an OUT.
    QTest::newRow("consecutive pairing stops at the day's end")
        << QStringLiteral("next")
        << QStringList{QStringLiteral("2004-01-05 22:00:00 IN"), QStringLiteral("2004-01-06 06:00:00 OUT")}
        << QStringList{QStringLiteral("22:00:00/1 none"), QStringLiteral("06:00:00/2 none")};
    // Without the flag, DayPair takes the first and last swipe of the day whatever their modes and
    // uses up the whole day in one call.
    QTest::newRow("first and last of the day, any mode") << QStringLiteral("day") << fiveSwipes
        << QStringList{QStringLiteral("08:00:00/1 18:00:00/1")};
    // A day with one swipe gives that swipe as in, with no out, even when it is an OUT.
    QTest::newRow("single swipe of a day has no OUT")
        << QStringLiteral("day")
        << QStringList{QStringLiteral("2004-01-05 08:00:00 OUT"), QStringLiteral("2004-01-06 08:00:00 IN")}
        << QStringList{QStringLiteral("08:00:00/2 none"), QStringLiteral("08:00:00/1 none")};
    // With the flag, the 07:00 OUT before any IN and the second IN are passed over. The first IN
    // at 08:00 pairs with the last OUT after it at 17:00, the CLOCK and 12:00 OUT are used up, and
    // the next day begins a new pair.
    QTest::newRow("first IN, last OUT after it")
        << QStringLiteral("daymode")
        << QStringList{QStringLiteral("2004-01-05 07:00:00 OUT"), QStringLiteral("2004-01-05 08:00:00 IN"),
                       QStringLiteral("2004-01-05 08:05:00 IN"), QStringLiteral("2004-01-05 10:00:00 CLOCK"),
                       QStringLiteral("2004-01-05 12:00:00 OUT"), QStringLiteral("2004-01-05 17:00:00 OUT"),
                       QStringLiteral("2004-01-06 09:00:00 IN")}
        << QStringList{QStringLiteral("08:00:00/1 17:00:00/2"), QStringLiteral("09:00:00/1 none")};
    // With no IN the day gives an empty pair but is still used up, so the loop ends after one
    // call.
    QTest::newRow("only OUT swipes match nothing")
        << QStringLiteral("daymode")
        << QStringList{QStringLiteral("2004-01-05 08:00:00 OUT"), QStringLiteral("2004-01-05 17:00:00 OUT")}
        << QStringList{QStringLiteral("none none")};
}

void TestAttendanceRules::pairing()
{
    QFETCH(QString, operation);
    QFETCH(QStringList, swipes);
    QFETCH(QStringList, pairs);
    SwipeList records(swipesOf(swipes));
    QStringList got;
    // The cap of 20 ends the loop should a call ever leave the list where it was.
    while (!records.atEnd() && got.size() < 20) {
        if (operation == QLatin1String("next"))
            got << pairText(NextPair(records));
        else
            got << pairText(DayPair(records, operation == QLatin1String("daymode")));
    }
    QCOMPARE(got, pairs);
}

void TestAttendanceRules::reportLines_data()
{
    QTest::addColumn<QString>("options");
    QTest::addColumn<QStringList>("swipes");
    QTest::addColumn<QStringList>("lines"); // detail lines, then the summary line

    // 5 January 2004 is a Monday, and 10 January is the Saturday of that week.
    const QString mon = QStringLiteral("2004-01-05 ");
    const QString sat = QStringLiteral("2004-01-10 ");
    const QString day = QStringLiteral("  Jan 05, 2004 Mon -");
    const QString satDay = QStringLiteral("  Jan 10, 2004 Sat -");
    // Later lines of the same day begin with 20 blanks, exactly as wide as the date prefix.
    const QString more = QString(20, QLatin1Char(' '));
    const QString noOut = QStringLiteral(" No OUT         ");

    const QStringList fiveSwipes{mon + QStringLiteral("08:00:00 CLOCK"), mon + QStringLiteral("12:00:00 CLOCK"),
                                 mon + QStringLiteral("13:00:00 CLOCK"), mon + QStringLiteral("17:00:00 CLOCK"),
                                 mon + QStringLiteral("18:00:00 CLOCK")};
    // Kind 0 pairs swipes one after another and prints each pair's length. 08:00 to 12:00 and
    // 13:00 to 17:00 make 04:00:00 each, the lone 18:00 swipe adds nothing, and the total is
    // 08:00:00.
    QTest::newRow("time logs detail, five swipes") << QStringLiteral("kind=0") << fiveSwipes << QStringList{
        day + QStringLiteral(" 08:00:00 [CLOCK] 12:00:00 [CLOCK]  (04:00:00)"),
        more + QStringLiteral(" 13:00:00 [CLOCK] 17:00:00 [CLOCK]  (04:00:00)"),
        more + QStringLiteral(" 18:00:00 [CLOCK]"),
        QStringLiteral(" No of day(s) = 1   Total Time=08:00:00 ")};
    // ModeTag pads tags to seven characters, so IN and OUT line up; 12:01:40 minus 08:59:12 is
    // 03:02:28.
    QTest::newRow("time logs detail, IN and OUT tags")
        << QStringLiteral("kind=0")
        << QStringList{mon + QStringLiteral("08:59:12 IN"), mon + QStringLiteral("12:01:40 OUT")}
        << QStringList{day + QStringLiteral(" 08:59:12 [IN]    12:01:40 [OUT]    (03:02:28)"),
                       QStringLiteral(" No of day(s) = 1   Total Time=03:02:28 ")};
    // Kind 1 sets tags right after the times and marks a swipe with no partner as No OUT and
    // Incorrect; the total is again 08:00:00.
    QTest::newRow("total hours detail, five swipes") << QStringLiteral("kind=1") << fiveSwipes << QStringList{
        day + QStringLiteral(" 08:00:00[CLOCK] 12:00:00[CLOCK] (04:00:00)"),
        more + QStringLiteral(" 13:00:00[CLOCK] 17:00:00[CLOCK] (04:00:00)"),
        more + QStringLiteral(" 18:00:00[CLOCK]") + noOut + QStringLiteral(" Incorrect"),
        QStringLiteral(" No of day(s) = 1   Total Time=08:00:00 ")};
    // Both times lose their milliseconds and read 08:00:00. An OUT in the same second as its IN is
    // a valid zero-length pair with no Incorrect mark.
    QTest::newRow("equal-second pair passes")
        << QStringLiteral("kind=1")
        << QStringList{mon + QStringLiteral("08:00:00.100 IN"), mon + QStringLiteral("08:00:00.900 OUT")}
        << QStringList{day + QStringLiteral(" 08:00:00[IN]    08:00:00[OUT]   (00:00:00)"),
                       QStringLiteral(" No of day(s) = 1   Total Time=00:00:00 ")};
    // Under IN/OUT records, a day of only OUT swipes prints No record matched but still counts as
    // a day.
    QTest::newRow("only OUT swipes under IN/OUT pairing")
        << QStringLiteral("kind=1 records=inout")
        << QStringList{mon + QStringLiteral("08:00:00 OUT"), mon + QStringLiteral("17:00:00 OUT")}
        << QStringList{day + QStringLiteral(" No record matched"), QStringLiteral(" No of day(s) = 1   Total Time=00:00:00 ")};
    // The first IN (08:00) pairs with the last OUT (17:00) and the inner IN and OUT drop out,
    // giving 09:00:00.
    QTest::newRow("IN IN OUT OUT pairs first IN with last OUT")
        << QStringLiteral("kind=1 records=inout")
        << QStringList{mon + QStringLiteral("08:00:00 IN"), mon + QStringLiteral("08:05:00 IN"),
                       mon + QStringLiteral("12:00:00 OUT"), mon + QStringLiteral("17:00:00 OUT")}
        << QStringList{day + QStringLiteral(" 08:00:00[IN]    17:00:00[OUT]   (09:00:00)"),
                       QStringLiteral(" No of day(s) = 1   Total Time=09:00:00 ")};
    // Format 0 writes a 12-hour time with AM or PM in front; a lone IN counts no time.
    QTest::newRow("lone IN, AM/PM format")
        << QStringLiteral("kind=1 fmt=0")
        << QStringList{mon + QStringLiteral("13:59:12 IN")}
        << QStringList{day + QStringLiteral(" PM01:59:12[IN]    No OUT            Incorrect"),
                       QStringLiteral(" No of day(s) = 1   Total Time=00:00:00 ")};
    // Format 3 drops the seconds. The next day's lone OUT matches no IN under IN/OUT records, and
    // both days count.
    QTest::newRow("lone IN, then an OUT on the next day")
        << QStringLiteral("kind=1 fmt=3 records=inout")
        << QStringList{mon + QStringLiteral("08:00:00 IN"), QStringLiteral("2004-01-06 17:00:00 OUT")}
        << QStringList{day + QStringLiteral(" 08:00[IN]    No OUT       Incorrect"),
                       QStringLiteral("  Jan 06, 2004 Tue - No record matched"),
                       QStringLiteral(" No of day(s) = 2   Total Time=00:00:00 ")};

    // Wednesday 7 January, 08:00 to 17:00, nine hours.
    const QStringList wednesday{QStringLiteral("2004-01-07 08:00:00 IN"), QStringLiteral("2004-01-07 17:00:00 OUT")};
    const QString wedLine = QStringLiteral("  Jan 07, 2004 Wed - 08:00:00[IN]    17:00:00[OUT]   (09:00:00)");
    // With blank, each day from the from date up to the first swiped day gets a No record line. No
    // such line follows the last swiped day, and blank days are not counted.
    QTest::newRow("blank lines before the only swiped day, none after")
        << QStringLiteral("kind=1 blank from=2004-01-05") << wednesday
        << QStringList{QStringLiteral("  Jan 05, 2004 Mon - No record"), QStringLiteral("  Jan 06, 2004 Tue - No record"),
                       wedLine, QStringLiteral(" No of day(s) = 1   Total Time=09:00:00 ")};
    // Without blank, only the swiped day is printed.
    QTest::newRow("no blank lines") << QStringLiteral("kind=1 from=2004-01-05") << wednesday
                                    << QStringList{wedLine, QStringLiteral(" No of day(s) = 1   Total Time=09:00:00 ")};
    // A day with no swipes between two swiped days gets No record and is not counted. The
    // Wednesday's lone OUT gives No record matched and is counted.
    QTest::newRow("blank lines between swiped days")
        << QStringLiteral("kind=1 blank records=inout")
        << QStringList{mon + QStringLiteral("08:00:00 IN"), mon + QStringLiteral("09:00:00 OUT"),
                       QStringLiteral("2004-01-07 08:00:00 OUT")}
        << QStringList{day + QStringLiteral(" 08:00:00[IN]    09:00:00[OUT]   (01:00:00)"),
                       QStringLiteral("  Jan 06, 2004 Tue - No record"),
                       QStringLiteral("  Jan 07, 2004 Wed - No record matched"),
                       QStringLiteral(" No of day(s) = 2   Total Time=01:00:00 ")};

    // Monday to Friday, 08:00 to 16:18 each day.
    QStringList fullWeek;
    for (int d = 5; d <= 9; ++d)
        fullWeek << QStringLiteral("2004-01-%1 08:00:00 IN").arg(d, 2, 10, QLatin1Char('0'))
                 << QStringLiteral("2004-01-%1 16:18:00 OUT").arg(d, 2, 10, QLatin1Char('0'));
    // Five times 08:18:00 is 41:30:00; the total runs past 24 hours without wrapping.
    QTest::newRow("total over 24 hours") << QStringLiteral("kind=1") << fullWeek << QStringList{
        day + QStringLiteral(" 08:00:00[IN]    16:18:00[OUT]   (08:18:00)"),
        QStringLiteral("  Jan 06, 2004 Tue - 08:00:00[IN]    16:18:00[OUT]   (08:18:00)"),
        QStringLiteral("  Jan 07, 2004 Wed - 08:00:00[IN]    16:18:00[OUT]   (08:18:00)"),
        QStringLiteral("  Jan 08, 2004 Thu - 08:00:00[IN]    16:18:00[OUT]   (08:18:00)"),
        QStringLiteral("  Jan 09, 2004 Fri - 08:00:00[IN]    16:18:00[OUT]   (08:18:00)"),
        QStringLiteral(" No of day(s) = 5   Total Time=41:30:00 ")};

    // One session, 09:00-17:00, overtime 15/5.
    const auto oneDay = [&](const QString &in, const QString &out) {
        // An IN and an OUT on the Monday.
        return QStringList{mon + in + QStringLiteral(" IN"), mon + out + QStringLiteral(" OUT")};
    };
    const auto oneLine = [&](const QString &in, const QString &out, const QString &tail) {
        // The one-session line: the tail holds the marks and is empty when there are none, which
        // leaves the line ending in two blanks after [OUT].
        return day + QLatin1Char(' ') + in + QStringLiteral("[IN]    ") + out + QStringLiteral("[OUT]  ") + tail;
    };
    // An IN at exactly 09:00:00 is not late, and an OUT at exactly 17:00:00 is neither early nor
    // overtime.
    QTest::newRow("IN at the start second is not late")
        << kOneSession << oneDay(QStringLiteral("09:00:00"), QStringLiteral("17:00:00"))
        << QStringList{oneLine(QStringLiteral("09:00:00"), QStringLiteral("17:00:00"), QString()), kOneSummaryClean};
    // One second after the start is enough to count a late day.
    QTest::newRow("IN one second late")
        << kOneSession << oneDay(QStringLiteral("09:00:01"), QStringLiteral("17:00:00"))
        << QStringList{oneLine(QStringLiteral("09:00:01"), QStringLiteral("17:00:00"), QStringLiteral(" [L(00:00:01)]")),
                       QStringLiteral(" Clocked day=1, Valid day=1, Late day=1(00:00:01 ), Early Leave day=0(00:00:00 ), Overtime day=0(00:00:00 ) ")};
    // Five minutes late. 18:40 is 1 h 40 min past 17:00, which is over the 15-minute minimum and a
    // whole number of 5-minute steps, so all of it counts.
    QTest::newRow("late and overtime")
        << kOneSession << oneDay(QStringLiteral("09:05:00"), QStringLiteral("18:40:00"))
        << QStringList{oneLine(QStringLiteral("09:05:00"), QStringLiteral("18:40:00"), QStringLiteral(" [L(00:05:00),OT(01:40:00)]")),
                       QStringLiteral(" Clocked day=1, Valid day=1, Late day=1(00:05:00 ), Early Leave day=0(00:00:00 ), Overtime day=1(01:40:00 ) ")};
    // Leaving at 16:30 is 30 minutes early; both marks go in one bracket, separated by a comma.
    QTest::newRow("late and early leave")
        << kOneSession << oneDay(QStringLiteral("09:10:00"), QStringLiteral("16:30:00"))
        << QStringList{oneLine(QStringLiteral("09:10:00"), QStringLiteral("16:30:00"), QStringLiteral(" [L(00:10:00),E(00:30:00)]")),
                       QStringLiteral(" Clocked day=1, Valid day=1, Late day=1(00:10:00 ), Early Leave day=1(00:30:00 ), Overtime day=0(00:00:00 ) ")};
    // 14 min 59 s past the end is below the 15-minute minimum, so there is no overtime; arriving
    // early at 08:50 is not marked either.
    QTest::newRow("overtime below the minimum")
        << kOneSession << oneDay(QStringLiteral("08:50:00"), QStringLiteral("17:14:59"))
        << QStringList{oneLine(QStringLiteral("08:50:00"), QStringLiteral("17:14:59"), QString()), kOneSummaryClean};
    // 37 min 20 s past the end rounds down to seven 5-minute steps, 35 minutes.
    QTest::newRow("overtime rounded down to the multiple")
        << kOneSession << oneDay(QStringLiteral("08:50:00"), QStringLiteral("17:37:20"))
        << QStringList{oneLine(QStringLiteral("08:50:00"), QStringLiteral("17:37:20"), QStringLiteral(" [OT(00:35:00)]")),
                       QStringLiteral(" Clocked day=1, Valid day=1, Late day=0(00:00:00 ), Early Leave day=0(00:00:00 ), Overtime day=1(00:35:00 ) ")};
    // With a multiple of 0 no rounding is done, and the seconds stay.
    QTest::newRow("overtime with multiple 0 keeps its seconds")
        << QStringLiteral("kind=2 std=09:00-17:00 ot=15/0") << oneDay(QStringLiteral("08:50:00"), QStringLiteral("17:37:20"))
        << QStringList{oneLine(QStringLiteral("08:50:00"), QStringLiteral("17:37:20"), QStringLiteral(" [OT(00:37:20)]")),
                       QStringLiteral(" Clocked day=1, Valid day=1, Late day=0(00:00:00 ), Early Leave day=0(00:00:00 ), Overtime day=1(00:37:20 ) ")};
    // An IN after the day's end makes the line an Error; the day is clocked but not valid, and
    // nothing counts as overtime.
    QTest::newRow("IN after the day's end is an error")
        << kOneSession << oneDay(QStringLiteral("17:30:00"), QStringLiteral("18:00:00"))
        << QStringList{oneLine(QStringLiteral("17:30:00"), QStringLiteral("18:00:00"), QStringLiteral(" Error")),
                       QStringLiteral(" Clocked day=1, Valid day=0, Late day=0(00:00:00 ), Early Leave day=0(00:00:00 ), Overtime day=0(00:00:00 ) ")};
    // Records default to All, so the first and last swipes of the day pair whatever their modes,
    // and the 12:00 IN drops out. 08:55 to 17:00 earns no marks, and no length is printed.
    QTest::newRow("one session, first and last of an ALL day")
        << kOneSession
        << QStringList{mon + QStringLiteral("08:55:00 CLOCK"), mon + QStringLiteral("12:00:00 IN"), mon + QStringLiteral("17:00:00 CLOCK")}
        << QStringList{day + QStringLiteral(" 08:55:00[CLOCK] 17:00:00[CLOCK]"), kOneSummaryClean};
    // Without sat, the Saturday keeps the weekday 09:00 to 17:00, so leaving at 13:00 is four
    // hours early.
    QTest::newRow("Saturday without its own hours uses the standard")
        << kOneSession
        << QStringList{sat + QStringLiteral("09:00:00 IN"), sat + QStringLiteral("13:00:00 OUT")}
        << QStringList{satDay + QStringLiteral(" 09:00:00[IN]    13:00:00[OUT]   [E(04:00:00)]"),
                       QStringLiteral(" Clocked day=1, Valid day=1, Late day=0(00:00:00 ), Early Leave day=1(04:00:00 ), Overtime day=0(00:00:00 ) ")};
    // With Saturday hours of 09:00 to 13:00, leaving at 13:20 gives 20 minutes of overtime.
    QTest::newRow("Saturday with its own hours")
        << kOneSession + QStringLiteral(" sat=09:00-13:00")
        << QStringList{sat + QStringLiteral("09:00:00 IN"), sat + QStringLiteral("13:20:00 OUT")}
        << QStringList{satDay + QStringLiteral(" 09:00:00[IN]    13:20:00[OUT]   [OT(00:20:00)]"),
                       QStringLiteral(" Clocked day=1, Valid day=1, Late day=0(00:00:00 ), Early Leave day=0(00:00:00 ), Overtime day=1(00:20:00 ) ")};

    // Two sessions 09:00-13:00 and 14:00-17:00, overtime 15/5.
    const auto twoSummary = [](int valid, const QString &late, const QString &ot) {
        // The two-session summary uses other words than the one-session one: Valid Day, Late= and
        // Early Leave= without day. Its early leave here is always zero.
        return QStringLiteral(" Clocked day=1, Valid Day=%1, Late=%2, Early Leave=0(00:00:00 ), Overtime day=%3 ")
            .arg(valid)
            .arg(late, ot);
    };
    const QString noLate = QStringLiteral("0(00:00:00 )");
    // A two-session pair; any marks and words follow it.
    const QString twoPair = QStringLiteral(" %1[IN]    %2[OUT]  ");
    // 08:55 and 13:58 are before their starts, and 13:02 past session 1 earns no mark. 17:30 is 30
    // minutes past 17:00, a multiple of 5 and over 15, so overtime is 30 minutes and the day is
    // valid.
    QTest::newRow("two sessions worked")
        << kTwoSession
        << QStringList{mon + QStringLiteral("08:55:00 IN"), mon + QStringLiteral("13:02:00 OUT"),
                       mon + QStringLiteral("13:58:00 IN"), mon + QStringLiteral("17:30:00 OUT")}
        << QStringList{day + twoPair.arg(QStringLiteral("08:55:00"), QStringLiteral("13:02:00")),
                       more + twoPair.arg(QStringLiteral("13:58:00"), QStringLiteral("17:30:00")) + QStringLiteral(" [OT(00:30:00)]"),
                       twoSummary(1, noLate, QStringLiteral("1(00:30:00 )"))};
    // With only the morning pair the line ends in Missing, and the day is not valid.
    QTest::newRow("second session missing")
        << kTwoSession << QStringList{mon + QStringLiteral("08:55:00 IN"), mon + QStringLiteral("13:02:00 OUT")}
        << QStringList{day + twoPair.arg(QStringLiteral("08:55:00"), QStringLiteral("13:02:00")) + QStringLiteral(" Missing"),
                       twoSummary(0, noLate, noLate)};
    // A pair starting after 13:00 is placed in session 2. 14:02 is two minutes late, counted in
    // the summary although the day is not valid, and session 1 is Missing.
    QTest::newRow("afternoon only is placed into session 2")
        << kTwoSession << QStringList{mon + QStringLiteral("14:02:00 IN"), mon + QStringLiteral("17:00:00 OUT")}
        << QStringList{day + twoPair.arg(QStringLiteral("14:02:00"), QStringLiteral("17:00:00")) + QStringLiteral(" [L(00:02:00)] Missing"),
                       twoSummary(0, QStringLiteral("1(00:02:00 )"), noLate)};
    // An IN after both sessions gives both Missing and Error.
    QTest::newRow("IN after both sessions")
        << kTwoSession << QStringList{mon + QStringLiteral("17:30:00 IN"), mon + QStringLiteral("18:00:00 OUT")}
        << QStringList{day + twoPair.arg(QStringLiteral("17:30:00"), QStringLiteral("18:00:00")) + QStringLiteral(" Missing Error"),
                       twoSummary(0, noLate, noLate)};
    // A pair beyond the second is Excessive and makes the day invalid; the 30 minutes of overtime
    // from the second pair still count.
    QTest::newRow("third pair is excessive")
        << kTwoSession
        << QStringList{mon + QStringLiteral("08:55:00 IN"), mon + QStringLiteral("13:02:00 OUT"),
                       mon + QStringLiteral("13:58:00 IN"), mon + QStringLiteral("17:30:00 OUT"),
                       mon + QStringLiteral("18:00:00 IN"), mon + QStringLiteral("19:00:00 OUT")}
        << QStringList{day + twoPair.arg(QStringLiteral("08:55:00"), QStringLiteral("13:02:00")),
                       more + twoPair.arg(QStringLiteral("13:58:00"), QStringLiteral("17:30:00")) + QStringLiteral(" [OT(00:30:00)]"),
                       more + twoPair.arg(QStringLiteral("18:00:00"), QStringLiteral("19:00:00")) + QStringLiteral(" Excessive"),
                       twoSummary(0, noLate, QStringLiteral("1(00:30:00 )"))};
    // The second pair falls inside session 1 again and is an Error. The first pair left at 09:00,
    // four hours before 13:00, so E(04:00:00) is counted even though the day is invalid.
    QTest::newRow("second pair inside session 1 is an error, day not valid")
        << kTwoSession
        << QStringList{mon + QStringLiteral("08:00:00 IN"), mon + QStringLiteral("09:00:00 OUT"),
                       mon + QStringLiteral("10:00:00 IN"), mon + QStringLiteral("12:00:00 OUT")}
        << QStringList{day + twoPair.arg(QStringLiteral("08:00:00"), QStringLiteral("09:00:00")) + QStringLiteral(" [E(04:00:00)]"),
                       more + twoPair.arg(QStringLiteral("10:00:00"), QStringLiteral("12:00:00")) + QStringLiteral(" Error"),
                       QStringLiteral(" Clocked day=1, Valid Day=0, Late=0(00:00:00 ), Early Leave=1(04:00:00 ), Overtime day=0(00:00:00 ) ")};
    // Under IN/OUT records the day yields one pair, from the first IN to the last OUT, so session
    // 2 is Missing and the 17:30 OUT earns no overtime.
    QTest::newRow("two sessions with IN/OUT records: one pair, missing")
        << kTwoSession + QStringLiteral(" records=inout")
        << QStringList{mon + QStringLiteral("08:55:00 IN"), mon + QStringLiteral("13:02:00 OUT"),
                       mon + QStringLiteral("13:58:00 IN"), mon + QStringLiteral("17:30:00 OUT")}
        << QStringList{day + twoPair.arg(QStringLiteral("08:55:00"), QStringLiteral("17:30:00")) + QStringLiteral(" Missing"),
                       twoSummary(0, noLate, noLate)};
    // With only sat1 set, the Saturday has one session, 09:00 to 13:00. 13:20 gives 20 minutes of
    // overtime, and the one pair makes the day valid.
    QTest::newRow("Saturday single session with overtime")
        << kTwoSession + QStringLiteral(" sat1=09:00-13:00")
        << QStringList{sat + QStringLiteral("08:55:00 IN"), sat + QStringLiteral("13:20:00 OUT")}
        << QStringList{satDay + twoPair.arg(QStringLiteral("08:55:00"), QStringLiteral("13:20:00")) + QStringLiteral(" [OT(00:20:00)]"),
                       twoSummary(1, noLate, QStringLiteral("1(00:20:00 )"))};
    // With both Saturday sessions set, the one pair leaves session 2 Missing.
    QTest::newRow("Saturday second session missing")
        << kTwoSession + QStringLiteral(" sat1=09:00-13:00 sat2=14:00-15:30")
        << QStringList{sat + QStringLiteral("08:55:00 IN"), sat + QStringLiteral("13:20:00 OUT")}
        << QStringList{satDay + twoPair.arg(QStringLiteral("08:55:00"), QStringLiteral("13:20:00")) + QStringLiteral(" Missing"),
                       twoSummary(0, noLate, noLate)};
    // The pair belongs to Saturday session 2 (14:00 to 15:30): 14:05 is five minutes late and
    // 15:50 is twenty minutes over. Both are counted, although session 1 is Missing.
    QTest::newRow("Saturday afternoon placed into Saturday session 2")
        << kTwoSession + QStringLiteral(" sat1=09:00-13:00 sat2=14:00-15:30")
        << QStringList{sat + QStringLiteral("14:05:00 IN"), sat + QStringLiteral("15:50:00 OUT")}
        << QStringList{satDay + twoPair.arg(QStringLiteral("14:05:00"), QStringLiteral("15:50:00")) + QStringLiteral(" [L(00:05:00),OT(00:20:00)] Missing"),
                       twoSummary(0, QStringLiteral("1(00:05:00 )"), QStringLiteral("1(00:20:00 )"))};
    // Without Saturday sessions the day is placed by weekday hours but only
    // its first pair is annotated; the day still closes on its second pair.
    QTest::newRow("Saturday without Saturday sessions takes weekday hours and is excessive")
        << kTwoSession
        << QStringList{sat + QStringLiteral("08:55:00 IN"), sat + QStringLiteral("13:00:00 OUT"),
                       sat + QStringLiteral("14:00:00 IN"), sat + QStringLiteral("17:00:00 OUT")}
        << QStringList{satDay + twoPair.arg(QStringLiteral("08:55:00"), QStringLiteral("13:00:00")),
                       more + twoPair.arg(QStringLiteral("14:00:00"), QStringLiteral("17:00:00")) + QStringLiteral(" Excessive"),
                       twoSummary(1, noLate, noLate)};
}

void TestAttendanceRules::reportLines()
{
    QFETCH(QString, options);
    QFETCH(QStringList, swipes);
    QFETCH(QStringList, lines);
    const QList<Swipe> list = swipesOf(swipes);
    // Builds the composer from the parsed scope, with English day and month names.
    DetailComposer composer(scopeOf(options, list), DateTimeNames::english());
    SwipeList records(list);
    QStringList got;
    // Lines come until the records are used up; the cap of 50 ends a loop that never reaches the
    // end.
    while (!records.atEnd() && got.size() < 50)
        got << composer.detailLine(records);
    // The summary comes last, after every detail line has added to the tally.
    got << composer.summaryLine();
    QCOMPARE(got, lines);
    // The summary leaves nothing behind for the next person.
    QCOMPARE(composer.tally().clockedDays, 0);
    QCOMPARE(composer.tally().overtimeTotal, qint64(0));
}

void TestAttendanceRules::overtimeRounding_data()
{
    // minimum and multiple are in minutes; days is the overtime-day count after one rounding call.
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("multiple");
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QString>("counted");
    QTest::addColumn<int>("days");

    // 14 min 59 s is one second short of the minimum.
    QTest::newRow("below the minimum") << 15 << 5 << QStringLiteral("00:14:59") << QStringLiteral("00:00:00") << 0;
    QTest::newRow("at the minimum") << 15 << 5 << QStringLiteral("00:15:00") << QStringLiteral("00:15:00") << 1;
    // 37:20 drops to 35:00, the last whole 5-minute step.
    QTest::newRow("down to a step") << 15 << 5 << QStringLiteral("00:37:20") << QStringLiteral("00:35:00") << 1;
    QTest::newRow("on a step") << 15 << 5 << QStringLiteral("01:40:00") << QStringLiteral("01:40:00") << 1;
    QTest::newRow("multiple 0 keeps seconds") << 15 << 0 << QStringLiteral("00:37:20") << QStringLiteral("00:37:20") << 1;
    // Without a minimum, overtime under one step still rounds to zero, and a zero result adds no
    // day.
    QTest::newRow("no minimum, below one step") << 0 << 5 << QStringLiteral("00:04:59") << QStringLiteral("00:00:00") << 0;
    // Zero stays zero and counts no day.
    QTest::newRow("nothing to count") << 0 << 0 << QStringLiteral("00:00:00") << QStringLiteral("00:00:00") << 0;
}

void TestAttendanceRules::overtimeRounding()
{
    QFETCH(int, minimum);
    QFETCH(int, multiple);
    QFETCH(QString, raw);
    QFETCH(QString, counted);
    QFETCH(int, days);
    ReportScope scope;
    scope.detailKind = 2;
    scope.otMinimum = minimum;
    scope.otMultiple = multiple;
    DetailComposer composer(scope, DateTimeNames::english());
    // The raw time becomes milliseconds since midnight. roundOvertime returns milliseconds too,
    // and in this table it counts a day exactly when the result is above zero.
    const qint64 result = composer.roundOvertime(QTime::fromString(raw, QStringLiteral("HH:mm:ss")).msecsSinceStartOfDay());
    // Converted back to HH:mm:ss for the comparison; every value here is under a day, so an int
    // holds it.
    QCOMPARE(QTime::fromMSecsSinceStartOfDay(int(result)).toString(QStringLiteral("HH:mm:ss")), counted);
    QCOMPARE(composer.tally().overtimeDays, days);
}

void TestAttendanceRules::texts()
{
    // Known modes give a tag padded to seven characters; mode 7 gives only the opening bracket.
    QCOMPARE(ModeTag(0), QStringLiteral("[CLOCK]"));
    QCOMPARE(ModeTag(1), QStringLiteral("[IN]   "));
    QCOMPARE(ModeTag(2), QStringLiteral("[OUT]  "));
    QCOMPARE(ModeTag(7), QStringLiteral("["));
    // PadRight adds blanks up to the width and never cuts a longer text.
    QCOMPARE(PadRight(QStringLiteral(" No IN"), 9), QStringLiteral(" No IN   "));
    QCOMPARE(PadRight(QStringLiteral("longer text"), 4), QStringLiteral("longer text"));
    // 37 h 5 min 9 s is 133,509,000 ms. The hours are not wrapped at 24 and may take three digits,
    // and a blank trails the text.
    QCOMPARE(HoursTotalText(((37 * 60 + 5) * 60 + 9) * 1000LL), QStringLiteral("37:05:09 "));
    QCOMPARE(HoursTotalText(0), QStringLiteral("00:00:00 "));
    QCOMPARE(HoursTotalText(((123 * 60 + 0) * 60 + 1) * 1000LL), QStringLiteral("123:00:01 "));
    // Five minutes, in parentheses and with no trailing blank.
    QCOMPARE(DifferenceText(5 * 60000), QStringLiteral("(00:05:00)"));

    ReportScope scope;
    // The title is the kind's name followed by the records filter in parentheses: Time Logs Detail
    // for 0, Total Hours Detail for 1 and Attendance for 2 and 3.
    const QList<std::tuple<int, RecordsOfInterest, const char *>> titles{
        {0, RecordsOfInterest::All, "Time Logs Detail (All)"},
        {1, RecordsOfInterest::InOut, "Total Hours Detail (IN/OUT)"},
        {2, RecordsOfInterest::Clock, "Attendance (Clock)"},
        {3, RecordsOfInterest::InOut, "Attendance (IN/OUT)"}};
    for (const auto &[kind, records, title] : titles) {
        scope.detailKind = kind;
        scope.recordsOfInterest = records;
        QCOMPARE(DetailReportTitle(scope), QString::fromLatin1(title));
    }
}

void TestAttendanceRules::dateRange_data()
{
    // Preset values passed to DatePreset: 0 this week, 1 last week, 2 this month, 3 last month.
    QTest::addColumn<int>("preset");
    QTest::addColumn<QString>("now");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");

    // 2004-01-07 is a Wednesday.
    const QString now = QStringLiteral("2004-01-07 10:20:30");
    // Weeks begin on Monday, so the week of Wednesday the 7th starts at midnight on Monday the
    // 5th; ranges for the current week or month end at now.
    QTest::newRow("this week") << 0 << now << QStringLiteral("2004-01-05 00:00:00") << now;
    // Last week runs from Monday 29 December to Sunday 4 January, both at midnight.
    QTest::newRow("last week") << 1 << now << QStringLiteral("2003-12-29 00:00:00") << QStringLiteral("2004-01-04 00:00:00");
    QTest::newRow("this month") << 2 << now << QStringLiteral("2004-01-01 00:00:00") << now;
    // Last month reaches back across the turn of the year.
    QTest::newRow("last month across the year") << 3 << now << QStringLiteral("2003-12-01 00:00:00") << QStringLiteral("2003-12-31 00:00:00");
    // Sunday is still part of the week that began on Monday.
    QTest::newRow("this week on a Sunday") << 0 << QStringLiteral("2004-01-11 23:00:00") << QStringLiteral("2004-01-05 00:00:00")
                                           << QStringLiteral("2004-01-11 23:00:00");
    // At midnight on a Monday, last week is still the week before it.
    QTest::newRow("last week on a Monday") << 1 << QStringLiteral("2004-01-05 00:00:00") << QStringLiteral("2003-12-29 00:00:00")
                                           << QStringLiteral("2004-01-04 00:00:00");
    // 2004 is a leap year, so last month ends on 29 February.
    QTest::newRow("last month after a leap February") << 3 << QStringLiteral("2004-03-15 12:00:00")
                                                      << QStringLiteral("2004-02-01 00:00:00") << QStringLiteral("2004-02-29 00:00:00");
}

void TestAttendanceRules::dateRange()
{
    QFETCH(int, preset);
    QFETCH(QString, now);
    QFETCH(QString, from);
    QFETCH(QString, to);
    const QString fmt = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    ReportScope scope;
    scope.datePreset = DatePreset(preset);
    // Fills fromDate and toDate from the preset and the given now, not from the clock.
    ResolveDateRange(scope, QDateTime::fromString(now, fmt));
    QCOMPARE(scope.fromDate.toString(fmt), from);
    QCOMPARE(scope.toDate.toString(fmt), to);
    // A preset range always clears allDates.
    QVERIFY(!scope.allDates);
}

void TestAttendanceRules::workingHoursChecks_data()
{
    QTest::addColumn<QString>("options");
    QTest::addColumn<int>("fault"); // -1 passes

    QTest::newRow("one session fine") << QStringLiteral("kind=2 std=09:00-17:00") << -1;
    // An end equal to its start is refused, so the end must come later.
    QTest::newRow("one session end equal to start") << QStringLiteral("kind=2 std=09:00-09:00") << int(HoursFault::StdStart);
    // The Saturday range is checked once sat enables it.
    QTest::newRow("Saturday end before start") << QStringLiteral("kind=2 std=09:00-17:00 sat=13:00-09:00") << int(HoursFault::SatStart);
    // A session 2 starting inside session 1 passes; one starting before session 1 does not.
    QTest::newRow("two sessions, session 2 inside session 1")
        << QStringLiteral("kind=3 s1=09:00-13:00 s2=12:00-17:00") << -1;
    QTest::newRow("session 2 before session 1") << QStringLiteral("kind=3 s1=09:00-13:00 s2=08:00-17:00") << int(HoursFault::Std2Start);
    QTest::newRow("session 1 reversed") << QStringLiteral("kind=3 s1=13:00-09:00 s2=14:00-17:00") << int(HoursFault::Std1Start);
    // A Saturday session 2 without a Saturday session 1 is reported as Sat1Enable.
    QTest::newRow("only Saturday session 2")
        << QStringLiteral("kind=3 s1=09:00-13:00 s2=14:00-17:00 sat2=14:00-15:30") << int(HoursFault::Sat1Enable);
    // On Saturday, a session 2 starting exactly at session 1's end is refused.
    QTest::newRow("Saturday session 2 starting at session 1 end")
        << QStringLiteral("kind=3 s1=09:00-13:00 s2=14:00-17:00 sat1=09:00-13:00 sat2=13:00-15:30") << int(HoursFault::Sat2Start);
    QTest::newRow("Saturday sessions fine")
        << QStringLiteral("kind=3 s1=09:00-13:00 s2=14:00-17:00 sat1=09:00-13:00 sat2=14:00-15:30") << -1;
}

void TestAttendanceRules::workingHoursChecks()
{
    QFETCH(QString, options);
    QFETCH(int, fault);
    // The swipe list is empty, so fromDate starts null until the next line sets it.
    ReportScope scope = scopeOf(options, {});
    // From and to set to the same moment pass the date check.
    scope.fromDate = scope.toDate = QDateTime(QDate(2004, 1, 5), QTime(12, 0));
    const std::optional<HoursFault> got = CheckWorkingHours(scope);
    QCOMPARE(got ? int(*got) : -1, fault);
    // Dates are checked first, whatever else is wrong.
    scope.toDate = scope.toDate.addDays(-1);
    // With to one day before from, DateOrder comes back for every row.
    QCOMPARE(CheckWorkingHours(scope), std::optional<HoursFault>(HoursFault::DateOrder));
}

// Runs under QCoreApplication, with no GUI needed.
QTEST_GUILESS_MAIN(TestAttendanceRules)
#include "tst_attendancerules.moc"
