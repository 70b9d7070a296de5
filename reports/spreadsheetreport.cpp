/*
 * Writes the Time Logs and First IN / Last OUT workbooks and hands the schedule kind to
 * WriteScheduleWorkbook. write() resolves the dates and persons, prepares a replacement for the
 * target, then reads each person's swipes into a SwipeList. It fills them through fillTimeLogs or
 * fillFirstInLastOut, with a PersonRows that places the NAME and DATE columns. Rows go straight
 * into a SheetWriter on the replacement's temporary path, and the target is committed only after
 * close() succeeds.
 */
#include "spreadsheetreport.h"

#include "exporttarget.h"
#include "pairing.h"
#include "recordquery.h"
#include "replacementfile.h"
#include "schedulesheet.h"
#include "sheetwriter.h"
#include "swipesource.h"

namespace {

QString timeText(const Swipe &swipe)
{
    // The stamp is already cut to whole seconds, so nothing is lost; 30,600,000 ms of day gives
    // "08:30:00".
    return swipe.time().toString(QStringLiteral("HH:mm:ss"));
}

// Rows of one person on the open sheet. The name goes into the person's first
// row, only when everybody shares the sheet.
class PersonRows
{
public:
    PersonRows(SheetWriter &book, const QString *name)
        : m_book(book)
        , m_name(name)
        , m_dateColumn(name ? 1 : 0)
    {
    }

    void start(QDate day)
    {
        m_book.newRow();
        if (m_name && !m_named) {
            m_book.text(0, *m_name);
            m_named = true;
        }
        // Rows that continue a day pass an invalid date, so their DATE cell stays empty.
        if (day.isValid())
            m_book.date(m_dateColumn, day);
    }
    // Columns after DATE, counted from 1.
    void text(int column, const QString &value) { m_book.text(m_dateColumn + column, value); }

private:
    SheetWriter &m_book;
    const QString *m_name;
    int m_dateColumn;
    bool m_named = false;
};

// Each day's swipes as pairs of times, `pairs` pairs a row; a day that needs
// more goes on in rows without a date.
void fillTimeLogs(PersonRows &rows, SwipeSource &records, QDate cursor, bool blankLines, int pairs)
{
    while (!records.atEnd()) {
        const QDate day = records.current().date();
        // Without blank lines the cursor jumps to the record's day, so days without swipes get no
        // row.
        if (!blankLines)
            cursor = day;
        // With blank lines, each day from the cursor up to the next swiped day gets a row holding
        // only its date.
        if (cursor < day) {
            rows.start(cursor);
            cursor = cursor.addDays(1);
            continue;
        }
        bool dayOpen = true;
        for (bool firstRow = true; dayOpen; firstRow = false) {
            rows.start(firstRow ? day : QDate());
            for (int i = 1; i <= pairs; ++i) {
                const SwipePair pair = NextPair(records);
                // Pair i fills columns 2i-1 and 2i after DATE; with pairs = 2 a row fills columns
                // 1 to 4.
                rows.text(2 * i - 1, timeText(*pair.in));
                if (pair.out)
                    rows.text(2 * i, timeText(*pair.out));
                // The row ends early when a pair has no out time, the records end, or the next
                // swipe is on another day.
                if (!pair.out || records.atEnd() || records.current().date() != day)
                    break;
            }
            // The day goes on in another row while swipes of the same day remain.
            dayOpen = !records.atEnd() && records.current().date() == day;
        }
        cursor = day.addDays(1);
    }
}

// One row a day: the first and last swipe (or first IN and last OUT) and how
// they stand.
void fillFirstInLastOut(PersonRows &rows, SwipeSource &records, QDate cursor, QDate lastDate, bool blankLines,
                        bool byMode, const QString &firstName, const QString &secondName)
{
    const auto noRecord = [&rows](QDate day) {
        rows.start(day);
        rows.text(3, QStringLiteral("No record"));
    };
    while (!records.atEnd()) {
        const QDate day = records.current().date();
        if (!blankLines)
            cursor = day;
        if (cursor < day) {
            noRecord(cursor);
            cursor = cursor.addDays(1);
            continue;
        }
        rows.start(day);
        const SwipePair pair = DayPair(records, byMode);
        // "No matched" is written when the day gives neither an in nor an out swipe.
        if (!pair.in && !pair.out) {
            rows.text(3, QStringLiteral("No matched"));
        } else {
            rows.text(1, pair.in ? timeText(*pair.in) : QStringLiteral("No ") + firstName);
            rows.text(2, pair.out ? timeText(*pair.out) : QStringLiteral("No ") + secondName);
            // STATUS is set only when both times exist; equal times or an out before the in give
            // "Incorrect".
            if (pair.complete())
                rows.text(3, LaterTimeOfDay(pair.out->timeOfDay(), pair.in->timeOfDay()) ? QStringLiteral("OK")
                                                                                          : QStringLiteral("Incorrect"));
        }
        cursor = day.addDays(1);
    }
    // Unlike fillTimeLogs, this pads the days after the last record through lastDate with "No
    // record" rows.
    if (blankLines)
        for (; cursor <= lastDate; cursor = cursor.addDays(1))
            noRecord(cursor);
}

} // namespace

SpreadsheetReport::SpreadsheetReport(QSqlDatabase att, QSqlDatabase src, ReportScope scope, SpreadsheetKind kind)
    : m_att(std::move(att))
    , m_src(std::move(src))
    , m_scope(std::move(scope))
    , m_kind(kind)
{
}

QString SpreadsheetReport::targetMessage(const QString &target)
{
    return QStringLiteral("File is in use by other application: ") + target;
}

ExportOutcome SpreadsheetReport::write(const QString &target, const std::function<void(qint64, qint64)> &progress)
{
    if (m_kind == SpreadsheetKind::Schedule)
        return WriteScheduleWorkbook(m_att, m_src, m_scope, target, progress);
    using Result = ExportOutcome::Result;
    const auto fail = &ExportOutcome::failure;
    const auto readFailure = &ExportOutcome::readFailure;
    if (std::optional<ExportOutcome> nothing = NothingToExport(m_att))
        return *nothing;
    QString error;
    // ResolveAllDates runs before fromDate and toDate are read below, so an All preset has
    // concrete bounds.
    if (m_scope.allDates || m_scope.datePreset == DatePreset::All) {
        const Status st = ResolveAllDates(m_att, m_scope);
        if (!st)
            return readFailure(st.errorString());
    }
    const std::optional<QList<ReportPerson>> persons = PersonsInScope(m_src, m_scope, &error);
    if (!persons)
        return readFailure(error);

    const bool inOut = m_scope.recordsOfInterest == RecordsOfInterest::InOut;
    const QString firstName = inOut ? QStringLiteral("IN") : QStringLiteral("FIRST");
    const QString secondName = inOut ? QStringLiteral("OUT") : QStringLiteral("LAST");
    const bool filo = m_kind == SpreadsheetKind::FirstInLastOut;
    // Two times make a pair, clamped to 1..4 pairs: 6 records per line give 3 pairs and
    // TIME1..TIME6, 1 gives 1 pair, 10 gives 4.
    const int pairs = qBound(1, m_scope.recordsPerLine / 2, 4);
    QStringList header{QStringLiteral("DATE")};
    if (filo) {
        header << firstName << secondName << QStringLiteral("STATUS");
    } else {
        for (int i = 1; i <= 2 * pairs; ++i)
            header << QStringLiteral("TIME%1").arg(i);
    }
    const bool perPerson = m_scope.newPagePerPerson;

    ReplacementFile file(target);
    if (const std::optional<ExportOutcome> refused =
            PrepareExportTarget(file, target, {m_att.databaseName(), m_src.databaseName()}, targetMessage(target)))
        return *refused;
    SheetWriter book(file.temporaryPath());
    // The longest name sets the width of the NAME column, which only the shared sheet has.
    int longestName = 0;
    for (const ReportPerson &person : *persons)
        longestName = qMax(longestName, int(person.name.size()));
    if (!perPerson
        && !book.addSheet(QStringLiteral("all_records"), QStringList{QStringLiteral("NAME")} + header, {longestName}))
        return fail(Result::TargetFailed, targetMessage(target), book.errorString());

    PersonRecordReader reader(m_att, m_scope);
    const QDate firstDate = m_scope.fromDate.date();
    const QDate lastDate = m_scope.toDate.date();
    qint64 done = 0;
    if (progress)
        progress(0, persons->size());
    for (const ReportPerson &person : *persons) {
        const std::optional<QList<Swipe>> swipes = reader.read(person.cardNo);
        if (!swipes)
            return readFailure(reader.errorString());
        if (perPerson) {
            // Spaces become underscores here; addSheet still makes the name valid and distinct
            // from earlier sheets.
            QString sheet = person.name;
            sheet.replace(QLatin1Char(' '), QLatin1Char('_'));
            if (!book.addSheet(sheet, header))
                return fail(Result::TargetFailed, targetMessage(target), book.errorString());
        }
        SwipeList records(*swipes);
        // Per-person sheets pass no name, so they have no NAME column and DATE stays in column 0.
        PersonRows rows(book, perPerson ? nullptr : &person.name);
        if (filo)
            fillFirstInLastOut(rows, records, firstDate, lastDate, m_scope.blankLines, inOut, firstName, secondName);
        else
            fillTimeLogs(rows, records, firstDate, m_scope.blankLines, pairs);
        if (!book.ok())
            break; // the rest would be written nowhere; close() says why
        if (progress)
            progress(++done, persons->size());
    }
    // commit() runs only when close() succeeded, so a failed workbook never replaces the target.
    if (!book.close() || !file.commit())
        return fail(Result::TargetFailed, targetMessage(target),
                    book.errorString().isEmpty() ? file.errorString() : book.errorString());
    ExportOutcome outcome;
    // rows counts persons written, not sheet rows.
    outcome.rows = done;
    return outcome;
}
