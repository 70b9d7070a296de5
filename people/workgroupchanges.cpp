/*
 * Implements the central side of WorkgroupUpstream: each method forwards one change to m_central
 * and turns the server's reply into a result and, on failure, the operator's message.
 */
#include "workgroupchanges.h"

namespace {

bool passed(const CentralReply &reply, QString *message)
{
    // The message is written only on failure, so a caller's text is left alone after a success.
    if (!reply.ok())
        *message = reply.operatorMessage();
    return reply.ok();
}

} // namespace

// The server comes from the settings; CentralConnInfo::fromSettings decides whether there is one.
WorkgroupChanges::WorkgroupChanges(QSqlDatabase sysdat)
    : WorkgroupChanges(std::move(sysdat), CentralConnInfo::fromSettings())
{
}

WorkgroupChanges::WorkgroupChanges(QSqlDatabase sysdat, std::optional<CentralConnInfo> server, int deadlineMs)
    : m_central(server && server->isConfigured()
                    ? std::optional<CentralWorkgroups>(std::in_place, *server, deadlineMs)
                    : std::nullopt)
    , m_store(std::move(sysdat), m_central ? this : nullptr)
{
}

bool WorkgroupChanges::addWorkgroup(const QString &name, qint64 *id, QString *message)
{
    return passed(m_central->addWorkgroup(name, id), message);
}

bool WorkgroupChanges::renameWorkgroup(qint64 id, const QString &name, QString *message)
{
    return passed(m_central->renameWorkgroup(id, name), message);
}

bool WorkgroupChanges::removeWorkgroup(qint64 id, QString *message)
{
    return passed(m_central->removeWorkgroup(id), message);
}

bool WorkgroupChanges::addTime(const WorkgroupTimeRow &row, qint64 *id, QString *message)
{
    return passed(m_central->addTime(row, id), message);
}

bool WorkgroupChanges::updateTime(const WorkgroupTimeRow &row, QString *message)
{
    return passed(m_central->updateTime(row), message);
}

bool WorkgroupChanges::removeTime(qint64 id, QString *message)
{
    return passed(m_central->removeTime(id), message);
}

bool WorkgroupChanges::assign(const QList<qint64> &cardNos, qint64 groupId, QString *message)
{
    return passed(m_central->assign(cardNos, groupId), message);
}
