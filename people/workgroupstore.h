#pragma once

#include "centralworkgroups.h"

#include <QDate>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QTime>

#include <optional>

struct DateTimeNames;

// A named working schedule (table idtbl).
struct Workgroup
{
    qint64 id = 0;
    QString name;
};

// A weekly session of a workgroup: a timetbl row with a weekday mask.
struct WorkSession
{
    qint64 rowId = 0; // timetbl has no key column; its rowid names the row
    qint64 groupId = 0;
    QTime from;
    QTime to;
    QString description;
    int days = 0; // bit 0 Monday ... bit 6 Sunday
};

// A holiday of a workgroup: a timetbl row with no weekday.
struct Holiday
{
    qint64 rowId = 0;
    qint64 groupId = 0;
    QDate date;
    QString description;
};

// A card holder as the member lists show them, with the workgroup they are
// in (0 for none; staffs.TIMEGRP holds the workgroup's id).
struct WorkgroupMember
{
    qint64 cardNo = 0;
    QString name;
    qint64 groupId = 0;
};

// Why a workgroup change was refused; each has its own standard message but
// Elsewhere, whose message is errorString().
enum class WorkgroupRefusal { None, InvalidInput, Duplicate, UpdateFailure, Elsewhere };

// Where a checked workgroup change goes before this file, when the station
// shares its workgroups: false, with the operator's message, keeps the file
// untouched. New rows take the ids it gives.
class WorkgroupUpstream
{
public:
    virtual ~WorkgroupUpstream() = default;
    virtual bool addWorkgroup(const QString &name, qint64 *id, QString *message) = 0;
    virtual bool renameWorkgroup(qint64 id, const QString &name, QString *message) = 0;
    virtual bool removeWorkgroup(qint64 id, QString *message) = 0;
    virtual bool addTime(const WorkgroupTimeRow &row, qint64 *id, QString *message) = 0;
    virtual bool updateTime(const WorkgroupTimeRow &row, QString *message) = 0;
    virtual bool removeTime(qint64 id, QString *message) = 0;
    virtual bool assign(const QList<qint64> &cardNos, qint64 groupId, QString *message) = 0;
};

inline constexpr int AllWeekdays = 0x7F;

// "MON TUE WED THU FRI " for 31: the abbreviation of every set bit, each
// followed by a blank.
QString WeekdayMaskText(int days);
// A session time as the grid shows it: "PM 05:30".
QString SessionTimeText(QTime time, const DateTimeNames &names);
// A holiday as the grid shows it: "May 1, 2006 Monday".
QString HolidayDateText(QDate date, const DateTimeNames &names);

// Workgroups with their sessions and holidays, in sysdat.mdb. Every change is
// written at once; names and descriptions are trimmed here.
class WorkgroupStore
{
public:
    explicit WorkgroupStore(QSqlDatabase db, WorkgroupUpstream *upstream = nullptr)
        : m_db(std::move(db))
        , m_upstream(upstream)
    {
    }

    // By name.
    QList<Workgroup> workgroups() const;
    std::optional<Workgroup> findByName(const QString &name) const;
    WorkgroupRefusal add(const QString &name, qint64 *newId = nullptr);
    WorkgroupRefusal rename(qint64 id, const QString &newName);
    // Removes the workgroup together with its sessions and holidays; its
    // members are left in no workgroup.
    WorkgroupRefusal remove(qint64 id);

    // Every card holder by name, with the workgroup each is in.
    QList<WorkgroupMember> cardHolders() const;
    // Puts the cards into the workgroup (0: into none), all or nothing.
    WorkgroupRefusal assign(const QList<qint64> &cardNos, qint64 groupId);

    // By start, end, weekdays.
    QList<WorkSession> sessions(qint64 groupId) const;
    WorkgroupRefusal addSession(const WorkSession &session);
    // Refused when another session of the workgroup starts or ends at the
    // same minute as the new times.
    WorkgroupRefusal modifySession(const WorkSession &session);
    WorkgroupRefusal removeSession(qint64 rowId);

    // By date.
    QList<Holiday> holidays(qint64 groupId) const;
    // The description is stored as typed; one date per workgroup.
    WorkgroupRefusal addHoliday(qint64 groupId, QDate date, const QString &description);
    WorkgroupRefusal modifyHoliday(qint64 rowId, const QString &description);
    WorkgroupRefusal removeHoliday(qint64 rowId);

    // The database's reason for the last UpdateFailure or failed read, or the
    // upstream's message for the last Elsewhere.
    const QString &errorString() const { return m_error; }

private:
    WorkgroupRefusal checkSession(const WorkSession &session, QString *description) const;
    WorkgroupRefusal exec(const QString &sql, const QVariantList &values);
    // The timetbl row, if it is one `condition` accepts.
    std::optional<WorkgroupTimeRow> timeRow(qint64 rowId, const QString &condition) const;
    WorkgroupRefusal insertTime(WorkgroupTimeRow row);
    WorkgroupRefusal updateTime(const WorkgroupTimeRow &row, const QString &condition);
    WorkgroupRefusal removeTime(qint64 rowId, const QString &condition);
    WorkgroupRefusal elsewhere(bool passed, const QString &message);

    QSqlDatabase m_db;
    WorkgroupUpstream *m_upstream = nullptr;
    mutable QString m_error;
};
