/*
 * Runs a report scope to plain lines, handing each line to a caller's sink. run resolves an
 * all-dates scope against the attendance database and takes the persons of the scope from the
 * source database. It then reads each person's swipes and lets one detail composer, restarted per
 * person, consume them line by line. The first read failure ends the run with its error, after the
 * lines already sent.
 */
#include "textreport.h"

#include "daylines.h"
#include "detailcomposer.h"
#include "recordquery.h"
#include "swipesource.h"

TextReport::TextReport(QSqlDatabase att, QSqlDatabase src, ReportScope scope, const DateTimeNames &names)
    : m_att(std::move(att))
    , m_src(std::move(src))
    , m_scope(std::move(scope))
    , m_names(names)
{
}

Status TextReport::run(const LineSink &sink)
{
    if (m_scope.allDates || m_scope.datePreset == DatePreset::All) {
        const Status st = ResolveAllDates(m_att, m_scope);
        if (!st)
            return st;
    }
    QString error;
    const std::optional<QList<ReportPerson>> persons = PersonsInScope(m_src, m_scope, &error);
    if (!persons)
        return Status::failure(error);

    PersonRecordReader reader(m_att, m_scope);
    DetailComposer composer(m_scope, m_names);
    bool first = true;
    for (const ReportPerson &person : *persons) {
        const std::optional<QList<Swipe>> swipes = reader.read(person.cardNo);
        if (!swipes)
            return Status::failure(reader.errorString());
        if (!first)
            sink(QString());
        first = false;
        // detailKind 0 puts the person's swipe count in the person line.
        sink(m_scope.detailKind == 0 ? PersonLineWithCount(person, swipes->size()) : PersonLine(person));

        SwipeList records(*swipes);
        composer.startPerson();
        while (!records.atEnd())
            sink(composer.detailLine(records));
        sink(composer.summaryLine());
    }
    return Status::success();
}
