#pragma once

#include "centralcall.h"
#include "conninfo.h"

#include <QList>
#include <QString>
#include <QVariant>

// A session or a holiday of a workgroup as a station's timetbl row holds it;
// the site keeps the same row under the same id.
struct WorkgroupTimeRow
{
    qint64 id = 0; // timetbl's rowid
    qint64 groupId = 0;
    QVariant timeFrom; // text, or null
    QVariant timeTo;
    QString description;
    int day = 0;
    qint64 cardNo = 0;
};

// Workgroups, their sessions and holidays, and which workgroup each card is
// in, written to the central server. Ids come from the server, so every
// station keeps a row under the same id. Each call runs like CentralCards'.
class CentralWorkgroups
{
public:
    static constexpr int DefaultDeadlineMs = 5000;

    explicit CentralWorkgroups(CentralConnInfo server, int deadlineMs = DefaultDeadlineMs);

    // Refused when a live workgroup has that name already.
    CentralReply addWorkgroup(const QString &name, qint64 *id);
    // Refused when the workgroup is not live there.
    CentralReply renameWorkgroup(qint64 id, const QString &name);
    // Tombstones the workgroup with its sessions and holidays; its members are left in none.
    CentralReply removeWorkgroup(qint64 id);
    // row.id is ignored; refused when the workgroup is not live there.
    CentralReply addTime(const WorkgroupTimeRow &row, qint64 *id);
    // Refused when the row or its workgroup is not live there.
    CentralReply updateTime(const WorkgroupTimeRow &row);
    CentralReply removeTime(qint64 id);
    // All or nothing; refused when a card is not registered there or the workgroup (other than 0) is not live.
    CentralReply assign(const QList<qint64> &cardNos, qint64 groupId);

private:
    CentralConnInfo m_server;
    int m_deadlineMs;
};
