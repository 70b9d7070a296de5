#pragma once

#include "patternformat.h"
#include "recordquery.h"
#include "swipe.h"

#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QString>

#include <optional>

// Every swipe of one day, 00:00 of the day to 00:00 of the next day both
// included, by card number, each card's swipes newest first. One query for the
// whole day, so a report of many persons does not ask once per person.
std::optional<QHash<qint64, QList<Swipe>>> ReadDaySwipes(QSqlDatabase att, QDate day, QString *error = nullptr);

// The CLOCK, IN and OUT lines of one person's day in the daily individual
// report: each group starts with its name, goes on over as many lines as its
// times need at `perLine` times a line, and prints once even when empty.
class DailyGroupLines
{
public:
    // `swipes` in any order; they are taken by mode, then by time.
    DailyGroupLines(QList<Swipe> swipes, int perLine, const QString &recordFormat,
                    const DateTimeNames &names = DateTimeNames::system());

    // The most characters a line can take: the group name and `perLine` times.
    static int widestLine(int perLine, const QString &recordFormat, const DateTimeNames &names = DateTimeNames::system());

    // 0 CLOCK, 1 IN, 2 OUT; 3 when every group is done.
    int group() const { return m_group; }
    QString nextLine();

private:
    QList<Swipe> m_swipes;
    qsizetype m_pos = 0;
    int m_perLine;
    QString m_format;
    DateTimeNames m_names;
    int m_group = 0;
    bool m_groupStarted = false;
};

// " [card] NAME (n record(s))": the person line of the one-day and time-logs reports.
QString PersonLineWithCount(const ReportPerson &person, qsizetype records);
// " [card] NAME": the person line of the other listings.
QString PersonLine(const ReportPerson &person);
// " [card] NAME (continued)": the person line again at the top of a page.
QString PersonContinuedLine(const ReportPerson &person);

// Who's IN / OUT: the category of a person by the newest swipe of the day
// (0 CLOCK, 1 IN, 2 OUT by its mode, 3 none); -1 for a mode of no category.
int PresenceCategory(const QList<Swipe> &newestFirst);
// " Who's CLOCK", " Who's IN", " Who's OUT", " No record".
QString PresenceCategoryTitle(int category);
// The person's line under a category: the name, and for categories 0 to 2 the
// name padded to `nameColumn` characters (with its two leading blanks), the
// newest time and the latest earlier swipe of another mode with the time between.
QString PresenceLine(const QString &name, const QList<Swipe> &newestFirst, int category, const QString &recordFormat,
                     const DateTimeNames &names = DateTimeNames::system(), int nameColumn = 20);
// The name column of the presence lines: 20 characters, or as wide as the
// longest of `names`, up to the 28 characters a name may have.
int PresenceNameColumn(const QStringList &names);
// The most characters a presence line can take.
int PresenceLineWidth(int nameColumn, const QString &recordFormat, const DateTimeNames &names = DateTimeNames::system());
// " No person", " 1 person", " n persons".
QString PresenceTotalLine(int persons);
