/*
 * Gathers the schedule report's data. start() resolves the date scope, reads the persons in scope
 * and every workgroup's schedule, and sets up a swipe reader over the range widened by a day on
 * each side. compute(i) then reads one person's swipes, picks that person's workgroup schedule,
 * and turns both into shift lines and totals over the unwidened days. compute() relies on a
 * successful start(), which creates the reader it dereferences.
 */
#include "schedulesource.h"

#include "workgroupstore.h"

ScheduleSource::ScheduleSource(QSqlDatabase att, QSqlDatabase src, const ReportScope &scope)
    : m_att(std::move(att))
    , m_src(std::move(src))
    , m_scope(scope)
{
}

std::optional<QHash<qint64, WorkSchedule>> ReadWorkSchedules(QSqlDatabase src, QString *error)
{
    const WorkgroupStore store(src);
    const QList<Workgroup> groups = store.workgroups();
    QHash<qint64, WorkSchedule> schedules;
    // The store reports failure only through errorString(), so it is checked after the group list
    // and again after each group's sessions and holidays; any error discards everything read so
    // far.
    const auto failed = [&store, error] {
        if (store.errorString().isEmpty())
            return false;
        if (error)
            *error = store.errorString();
        return true;
    };
    if (failed())
        return std::nullopt;
    for (const Workgroup &group : groups) {
        WorkSchedule schedule;
        schedule.groupId = group.id;
        schedule.name = group.name;
        for (const WorkSession &session : store.sessions(group.id))
            schedule.sessions.append({MsOfDay(session.from), MsOfDay(session.to), session.days});
        for (const Holiday &holiday : store.holidays(group.id))
            schedule.holidays.insert(holiday.date);
        if (failed())
            return std::nullopt;
        schedules.insert(group.id, schedule);
    }
    return schedules;
}

Status ScheduleSource::start()
{
    m_error.clear();
    // An unset present moment is pinned to now once, so every person is computed against the same
    // moment.
    if (!m_scope.schedule.present.isValid())
        m_scope.schedule.present = QDateTime::currentDateTime();
    if (m_scope.allDates || m_scope.datePreset == DatePreset::All) {
        // If the All range cannot be resolved, start() ends with that status before any person is
        // read.
        const Status st = ResolveAllDates(m_att, m_scope);
        if (!st)
            return st;
    }
    std::optional<QList<ReportPerson>> persons = PersonsInScope(m_src, m_scope, &m_error);
    if (!persons)
        return Status::failure(m_error);
    m_persons = std::move(*persons);
    std::optional<QHash<qint64, WorkSchedule>> schedules = ReadWorkSchedules(m_src, &m_error);
    if (!schedules)
        return Status::failure(m_error);
    m_schedules = std::move(*schedules);
    // A window reaches into the day before the range and the day after it.
    ReportScope wider = m_scope;
    // The range is explicit by now, so the wider copy must not ask for all dates again.
    wider.allDates = false;
    wider.fromDate = m_scope.fromDate.addDays(-1);
    wider.toDate = m_scope.toDate.addDays(1);
    m_reader.emplace(m_att, wider);
    return Status::success();
}

std::optional<PersonShifts> ScheduleSource::compute(qsizetype index)
{
    PersonShifts out;
    // index must lie within persons().
    out.person = m_persons.at(index);
    const std::optional<QList<Swipe>> swipes = m_reader->read(out.person.cardNo);
    if (!swipes) {
        m_error = m_reader->errorString();
        return std::nullopt;
    }
    // A person whose workgroup id has no schedule gets this empty one, so the workgroup name stays
    // empty.
    static const WorkSchedule none;
    const auto it = m_schedules.constFind(out.person.workgroupId);
    const WorkSchedule &schedule = it == m_schedules.constEnd() ? none : *it;
    out.workgroup = schedule.name;
    // Lines cover only the requested days; the extra day on either side only supplies swipes.
    out.lines = ComputeShifts(schedule, *swipes, m_scope.fromDate.date(), m_scope.toDate.date(), m_scope.schedule,
                              m_clock);
    for (const ShiftLine &line : out.lines)
        out.totals.add(line);
    return out;
}
