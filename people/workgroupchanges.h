#pragma once

#include "centralworkgroups.h"
#include "workgroupstore.h"

#include <QSqlDatabase>

#include <optional>

// Where the workgroup editor and the member dialog write. With a central
// server a checked change goes there first and is refused whole when the
// server cannot take it (stations never change workgroups on their own); only
// then is this station's file written, with the ids the server gave, so its
// reports follow at once. Without one, only the file is written, as always.
class WorkgroupChanges final : public WorkgroupUpstream
{
    Q_DISABLE_COPY_MOVE(WorkgroupChanges)
public:
    // The server of the settings; none when none is configured.
    explicit WorkgroupChanges(QSqlDatabase sysdat);
    WorkgroupChanges(QSqlDatabase sysdat, std::optional<CentralConnInfo> server,
                     int deadlineMs = CentralWorkgroups::DefaultDeadlineMs);

    bool isCentral() const { return m_central.has_value(); }
    WorkgroupStore &store() { return m_store; }

    bool addWorkgroup(const QString &name, qint64 *id, QString *message) override;
    bool renameWorkgroup(qint64 id, const QString &name, QString *message) override;
    bool removeWorkgroup(qint64 id, QString *message) override;
    bool addTime(const WorkgroupTimeRow &row, qint64 *id, QString *message) override;
    bool updateTime(const WorkgroupTimeRow &row, QString *message) override;
    bool removeTime(qint64 id, QString *message) override;
    bool assign(const QList<qint64> &cardNos, qint64 groupId, QString *message) override;

private:
    std::optional<CentralWorkgroups> m_central;
    WorkgroupStore m_store;
};
