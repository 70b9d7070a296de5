/*
 * Writes the schedule report as a workbook with one sheet. A ScheduleSource is started first, so a
 * read failure returns before the target is touched. The workbook is then built in the temporary
 * path of a ReplacementFile and committed over the target only after SheetWriter::close succeeds.
 * Each person's shift lines are computed one at a time through compute(i) and written as rows, and
 * progress is reported once per person.
 */
#include "schedulesheet.h"

#include "exporttarget.h"
#include "replacementfile.h"
#include "schedulesource.h"
#include "sheetwriter.h"
#include "spreadsheetreport.h"

namespace {

// The enumerator values are the column indexes, so their order must match the header list passed
// to addSheet; SheetWriter refuses any cell that does not rise in this order within a row.
enum Column { Card, Name, Date, Session, FirstIn, LastOut, Worked, Late, Early, Overtime, StatusColumn };

// A missing swipe leaves its cell empty rather than writing a zero.
void swipeCell(SheetWriter &book, int column, const std::optional<Swipe> &swipe)
{
    if (swipe)
        book.dateTime(column, swipe->date(), swipe->timeOfDay());
}

} // namespace

ExportOutcome WriteScheduleWorkbook(QSqlDatabase att, QSqlDatabase src, const ReportScope &scope, const QString &target,
                                    const std::function<void(qint64, qint64)> &progress)
{
    using Result = ExportOutcome::Result;
    const auto fail = &ExportOutcome::failure;
    const auto readFailure = &ExportOutcome::readFailure;
    if (std::optional<ExportOutcome> nothing = NothingToExport(att))
        return *nothing;
    ScheduleSource source(att, src, scope);
    if (const Status st = source.start(); !st)
        return readFailure(st.errorString());

    ReplacementFile file(target);
    // PrepareExportTarget gets both database file names, and any refusal it gives is returned as
    // it stands before anything is written.
    if (const std::optional<ExportOutcome> refused = PrepareExportTarget(
            file, target, {att.databaseName(), src.databaseName()}, SpreadsheetReport::targetMessage(target)))
        return *refused;
    SheetWriter book(file.temporaryPath());
    // The widest staff name sizes the NAME column. In the widths below, 0 leaves a column at its
    // header's width. SheetWriter adds 2 to the larger of the header and the given width, so a
    // longest name of 20 gives 22 unless kMaxColumnWidth is lower.
    int longestName = 0;
    for (const ReportPerson &person : source.persons())
        longestName = qMax(longestName, int(person.name.size()));
    if (!book.addSheet(QStringLiteral("schedule"),
                       {QStringLiteral("CARD"), QStringLiteral("NAME"), QStringLiteral("DATE"), QStringLiteral("SESSION"),
                        QStringLiteral("FIRST IN"), QStringLiteral("LAST OUT"), QStringLiteral("WORKED"),
                        QStringLiteral("LATE"), QStringLiteral("EARLY"), QStringLiteral("OVERTIME"),
                        QStringLiteral("STATUS")},
                       {0, longestName, 0, 11, 0, 0, 0, 0, 0, 0, 11}))
        return fail(Result::TargetFailed, SpreadsheetReport::targetMessage(target), book.errorString());

    const qint64 persons = source.persons().size();
    if (progress)
        progress(0, persons);
    qint64 done = 0;
    for (qsizetype i = 0; i < persons; ++i) {
        const std::optional<PersonShifts> shifts = source.compute(i);
        // A failed read abandons the half-written temporary file; the target is replaced only by
        // commit() below.
        if (!shifts)
            return readFailure(source.errorString());
        for (const ShiftLine &line : shifts->lines) {
            book.newRow();
            book.number(Card, shifts->person.cardNo);
            book.text(Name, shifts->person.name);
            book.date(Date, line.day);
            book.text(Session, SessionText(line));
            swipeCell(book, FirstIn, line.firstIn);
            swipeCell(book, LastOut, line.lastOut);
            book.duration(Worked, line.workedMs);
            book.duration(Late, line.lateMs);
            book.duration(Early, line.earlyMs);
            book.duration(Overtime, line.overtimeMs);
            book.text(StatusColumn, ShiftStatusText(line.status));
        }
        if (!book.ok())
            break; // the rest would be written nowhere; close() says why
        // done counts persons, not rows, and goes up only after all of a person's lines are
        // written.
        if (progress)
            progress(++done, persons);
    }
    // The short-circuit keeps commit() from running when the workbook did not close; the book's
    // own error is preferred, and the file's error is used only when the book has none.
    if (!book.close() || !file.commit())
        return fail(Result::TargetFailed, SpreadsheetReport::targetMessage(target),
                    book.errorString().isEmpty() ? file.errorString() : book.errorString());
    ExportOutcome outcome;
    outcome.rows = done; // persons, as the other spreadsheets count
    return outcome;
}
