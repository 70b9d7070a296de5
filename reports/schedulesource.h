#pragma once

#include "recordquery.h"
#include "reportscope.h"
#include "status.h"
#include "workschedule.h"

#include <QHash>
#include <QSqlDatabase>

#include <optional>

// One person's part of the schedule report.
struct PersonShifts
{
    ReportPerson person;
    QString workgroup; // empty for none
    QList<ShiftLine> lines;
    ScheduleTotals totals;
};

// The schedule report's data over the station's databases: the persons of the
// scope with their workgroups' schedules, and each person's lines on demand.
class ScheduleSource
{
public:
    ScheduleSource(QSqlDatabase att, QSqlDatabase src, const ReportScope &scope);

    // Resolves the All preset, reads the persons and every workgroup's schedule.
    Status start();
    const ReportScope &scope() const { return m_scope; }
    const QList<ReportPerson> &persons() const { return m_persons; }
    // The lines of persons()[index]; nullopt with errorString() when the
    // swipes cannot be read.
    std::optional<PersonShifts> compute(qsizetype index);
    const QString &errorString() const { return m_error; }

private:
    QSqlDatabase m_att;
    QSqlDatabase m_src;
    ReportScope m_scope;
    QList<ReportPerson> m_persons;
    QHash<qint64, WorkSchedule> m_schedules;
    std::optional<PersonRecordReader> m_reader;
    LocalClock m_clock;
    QString m_error;
};

// Every workgroup's schedule by id, read from sysdat.mdb.
std::optional<QHash<qint64, WorkSchedule>> ReadWorkSchedules(QSqlDatabase src, QString *error = nullptr);
