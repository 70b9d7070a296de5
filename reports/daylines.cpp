/*
 * Reads one day's swipes grouped by card and builds the text lines of the daily individual report
 * and the Who's IN/OUT report. DailyGroupLines is pulled one line at a time: the constructor
 * orders the swipes by mode and then by time, and each nextLine call prints the next part of the
 * current group, moving m_group on until it reaches 3. The presence functions pick a person's
 * category from the newest swipe, size the name column and line, then build each line and the
 * total.
 */
#include "daylines.h"

#include "reporttexts.h"
#include "swipesource.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>

std::optional<QHash<qint64, QList<Swipe>>> ReadDaySwipes(QSqlDatabase att, QDate day, QString *error)
{
    QSqlQuery q(att);
    q.setForwardOnly(true);
    // The same day is passed as both ends; StoredTimeBoundsOf turns the day into the stored time
    // form of the query bounds.
    const StoredTimeBounds bounds = StoredTimeBoundsOf(day, day);
    // SYSTIME DESC with SEQ DESC as tie-break leaves each card's list newest first, which
    // PresenceCategory and PresenceLine read as their first element.
    bool ok = q.prepare(QStringLiteral("SELECT CARDNO, SYSTIME, MODE FROM recorder WHERE SYSTIME >= ? AND SYSTIME <= ? "
                                       "ORDER BY CARDNO, SYSTIME DESC, SEQ DESC"));
    if (ok) {
        q.addBindValue(bounds.from);
        q.addBindValue(bounds.to);
        ok = q.exec();
    }
    // A failed prepare or exec gives nullopt, with the error text when a pointer is given. An
    // empty hash means the query ran and found no swipes.
    if (!ok) {
        if (error)
            *error = q.lastError().text();
        return std::nullopt;
    }
    QHash<qint64, QList<Swipe>> byCard;
    qint64 unreadable = 0;
    while (q.next()) {
        Swipe s;
        // Rows whose time does not parse are skipped and counted, then logged once after the loop.
        if (!ParseSwipeTime(q.value(1).toString(), s.stamp)) {
            ++unreadable;
            continue;
        }
        s.mode = q.value(2).toInt();
        // operator[] creates a card's list on its first swipe. Appending in query order keeps the
        // list newest first.
        byCard[q.value(0).toLongLong()].append(s);
    }
    LogUnreadableRows(unreadable);
    return byCard;
}

DailyGroupLines::DailyGroupLines(QList<Swipe> swipes, int perLine, const QString &recordFormat, const DateTimeNames &names)
    : m_swipes(std::move(swipes))
    , m_perLine(qMax(1, perLine))
    , m_format(recordFormat)
    , m_names(names)
{
    // A stable sort keeps the query order among swipes of equal mode and stamp.
    std::stable_sort(m_swipes.begin(), m_swipes.end(), [](const Swipe &a, const Swipe &b) {
        return a.mode != b.mode ? a.mode < b.mode : a.stamp < b.stamp;
    });
}

QString DailyGroupLines::nextLine()
{
    static const char *const heads[] = {"  CLOCK  -", "  IN     -", "  OUT    -"};
    // Every head and the continuation prefix are 10 characters wide, which widestLine counts.
    // qBound keeps the head index in range if nextLine is called after the last group.
    QString line = m_groupStarted ? QStringLiteral("         -") : QString::fromLatin1(heads[qBound(0, m_group, 2)]);
    m_groupStarted = true;
    int n = 0;
    // Takes up to m_perLine swipes of the current group's mode, starting where the previous line
    // stopped.
    while (m_pos < m_swipes.size() && m_swipes.at(m_pos).mode == m_group && n < m_perLine) {
        // Every record format opens with its own blank, which parts the times.
        line += FormatDateTime(m_format, m_swipes.at(m_pos).time(), m_names);
        ++m_pos;
        ++n;
    }
    // A group ends when the swipes run out or the next one has another mode. An empty group still
    // prints its head alone. Example: perLine 3 and 4 IN swipes give an IN line with 3 times, a
    // continuation line with 1, then OUT.
    if (m_pos >= m_swipes.size() || m_swipes.at(m_pos).mode != m_group) {
        ++m_group;
        m_groupStarted = false;
    }
    return line;
}

int DailyGroupLines::widestLine(int perLine, const QString &recordFormat, const DateTimeNames &names)
{
    // Example: perLine 4 and a record width of 9 give 10 + 36 = 46.
    return 10 + qMax(1, perLine) * RecordFormatWidth(recordFormat, names);
}

// Built by concatenation: a name is text, and one holding "%1" must print as it is.
QString PersonLine(const ReportPerson &person)
{
    return QStringLiteral(" [") + QString::number(person.cardNo) + QStringLiteral("] ") + person.name;
}

QString PersonLineWithCount(const ReportPerson &person, qsizetype records)
{
    return PersonLine(person) + QStringLiteral(" (") + QString::number(records) + QStringLiteral(" record(s))");
}

QString PersonContinuedLine(const ReportPerson &person)
{
    return PersonLine(person) + QStringLiteral(" (continued)");
}

int PresenceCategory(const QList<Swipe> &newestFirst)
{
    // With no swipe the category is 3 (no record); a newest mode outside 0 to 2 gives -1.
    if (newestFirst.isEmpty())
        return 3;
    const int mode = newestFirst.first().mode;
    return mode >= 0 && mode <= 2 ? mode : -1;
}

QString PresenceCategoryTitle(int category)
{
    static const char *const titles[] = {" Who's CLOCK", " Who's IN", " Who's OUT", " No record"};
    // An out-of-range category is clamped to the nearest title.
    return QString::fromLatin1(titles[qBound(0, category, 3)]);
}

int PresenceNameColumn(const QStringList &names)
{
    qsizetype longest = 0;
    for (const QString &name : names)
        longest = qMax(longest, name.size());
    // The longest name is clamped to 18 to 28, plus 2 for the leading blanks. Names of 10, 25 and
    // 40 characters give columns of 20, 27 and 30.
    return 2 + int(qBound(qsizetype(18), longest, qsizetype(28)));
}

int PresenceLineWidth(int nameColumn, const QString &recordFormat, const DateTimeNames &names)
{
    const int time = RecordFormatWidth(recordFormat, names);
    // Example: nameColumn 20 and a time width of 8 give 20 + 8 + 2 + 8 + 1 + 7 + 10 = 56.
    return nameColumn + time + 2 + time + 1 + 7 + 10; // " -", the older time, " ", its mode tag, "(HH:mm:ss)"
}

QString PresenceLine(const QString &name, const QList<Swipe> &newestFirst, int category, const QString &recordFormat,
                     const DateTimeNames &names, int nameColumn)
{
    QString line = QStringLiteral("  ") + name;
    // The no-record category and an empty list print the bare name.
    if (category > 2 || newestFirst.isEmpty())
        return line;
    const Swipe &newest = newestFirst.first();
    line = PadRight(line, nameColumn) + FormatDateTime(recordFormat, newest.time(), names);
    // The list is newest first, so the first older swipe of another mode is the latest such one.
    // Only that swipe is shown, with its gap to the newest. If every swipe has the category's
    // mode, nothing is added.
    for (qsizetype i = 1; i < newestFirst.size(); ++i) {
        const Swipe &older = newestFirst.at(i);
        if (older.mode != category) {
            line += QStringLiteral(" -") + FormatDateTime(recordFormat, older.time(), names) + QLatin1Char(' ')
                + ModeTag(older.mode) + DifferenceText(newest.stamp - older.stamp);
            break;
        }
    }
    return line;
}

QString PresenceTotalLine(int persons)
{
    if (persons == 0)
        return QStringLiteral(" No person");
    // One person is singular; any other count takes the plural.
    return QLatin1Char(' ') + QString::number(persons) + (persons == 1 ? QStringLiteral(" person") : QStringLiteral(" persons"));
}
