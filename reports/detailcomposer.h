#pragma once

#include "pairing.h"
#include "patternformat.h"
#include "reportscope.h"
#include "swipesource.h"

#include <QDate>
#include <QString>

#include <optional>

// What the detail lines of one person have counted so far.
struct PersonTally
{
    QDate dateCursor;               // next day the day walk expects
    std::optional<qint64> currentDay; // stamp of the swipe that opened the last day header
    int pairIndex = 0;
    int clockedDays = 0;
    int validDays = 0;        // one-session
    int validSessionDays = 0; // two-session
    int lateDays = 0;
    int earlyDays = 0;
    int overtimeDays = 0;
    qint64 totalTime = 0; // milliseconds, as the other spans
    qint64 lateTotal = 0;
    qint64 earlyTotal = 0;
    qint64 overtimeTotal = 0;
    bool dayHasError = false; // a pair of the current day was out of its session
};

// Composes the detail and summary lines of the detail and attendance reports,
// one person at a time: startPerson(), detailLine() while the person's swipes
// last, then summaryLine().
class DetailComposer
{
public:
    explicit DetailComposer(const ReportScope &scope, const DateTimeNames &names = DateTimeNames::system());

    void startPerson();
    // Opens a line with the day column. Returns true when that already completed
    // it as a "No record" line, which consumes no swipe. Needs !atEnd().
    bool openLine(const SwipeSource &records, QString &line);
    QString detailLine(SwipeSource &records);
    // Reads and resets the counters.
    QString summaryLine();
    // The most characters a detail line of this scope can take.
    int widestLine() const;
    // "  " and the day column "MMM dd, yyyy ddd -" at its longest in these names.
    static int dayColumnWidth(const DateTimeNames &names);
    // Overtime as counted: nothing below the minimum, then steps of the multiple.
    // Counts an overtime day when the result is above zero.
    qint64 roundOvertime(qint64 rawMs);

    const PersonTally &tally() const { return m_tally; }
    const ReportScope &scope() const { return m_scope; }

private:
    SwipePair takePair(SwipeSource &records) const;
    QString timeColumn(const std::optional<Swipe> &swipe, const QString &missing) const;
    void placeInSession(const Swipe &in, bool saturday, bool &valid, bool &missing);
    void evaluate(const SwipePair &pair, const SwipeSource &records, bool saturday, bool valid, bool missing,
                  QString &line);

    ReportScope m_scope;
    DateTimeNames m_names;
    PersonTally m_tally;
};
