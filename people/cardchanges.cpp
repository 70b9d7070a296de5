/*
 * Applies card changes central-first. When a CentralCards connection exists, each change is sent
 * there first and, on a failed reply, returns Refused carrying the reply's operator message
 * without touching staffs. Only after that, or straight away without a server, is the local staffs
 * row written, and writeLocal turns that write's result into the outcome. stations and rightsAt
 * only read from the server.
 */
#include "cardchanges.h"

#include "logcategories.h"
#include "photopicture.h"
#include "stafftable.h"

namespace {

CardChangeResult refused(const CentralReply &reply)
{
    return {CardChangeResult::Outcome::Refused, reply.operatorMessage()};
}

// Copies the eight per-port flags, index for index, into the PortRights the server request takes.
PortRights allPorts(const std::array<bool, 8> &rights)
{
    PortRights ports;
    for (int i = 0; i < 8; ++i)
        ports[i] = rights[i];
    return ports;
}

} // namespace

CardChanges::CardChanges(QSqlDatabase sysdat)
    : m_sysdat(std::move(sysdat))
    , m_stationId(CentralStationId())
{
    // The server comes from the settings and is kept only when it is configured; otherwise every
    // change is local only.
    const CentralConnInfo server = CentralConnInfo::fromSettings();
    if (server.isConfigured())
        m_central.emplace(server);
}

CardChanges::CardChanges(QSqlDatabase sysdat, std::optional<CentralConnInfo> server, QString stationId, int deadlineMs)
    : m_sysdat(std::move(sysdat))
    , m_stationId(std::move(stationId))
{
    // An unconfigured server counts as none, just as in the settings constructor.
    if (server && server->isConfigured())
        m_central.emplace(*server, deadlineMs);
}

CardChangeResult CardChanges::writeLocal(bool written, const QString &error) const
{
    if (written)
        return {};
    QString message = QStringLiteral("Fail to update the database record. Please retry.\n") + error;
    // With a server the change is already stored centrally, so the message says so instead of
    // asking for a retry, and a warning is logged.
    if (m_central) {
        // The server has the change; the follower brings it here once the file takes writes again.
        message = QStringLiteral("The central server took the change, but this station's copy could not be written: ")
                  + error + QStringLiteral(". This station follows the server as soon as it can.");
        qCWarning(lcCentral).noquote() << "staffs not written after a central change:" << error;
    }
    return {CardChangeResult::Outcome::LocalFailed, message};
}

CardChangeResult CardChanges::applyEdit(const CardEdit &edit)
{
    const QString name = TrimmedStaffName(edit.name);
    if (m_central) {
        CentralReply reply;
        // An empty trimmed name deletes the card centrally; ApplyCardEdit below then receives the
        // same edit.
        if (name.isEmpty()) {
            reply = m_central->deleteCard(edit.cardNo);
        } else {
            CentralCardChange change;
            change.cardNo = edit.cardNo;
            change.name = name;
            change.photo = edit.photo;
            // A card kept only here so far goes up with its photo and offline flag.
            const std::optional<StaffRow> local = StaffTable(m_sysdat).findByCard(edit.cardNo);
            // The local row supplies the photo and the offline flag; without a row, or with an
            // empty photo, BlankPhoto is used, and offline is false when there is no row.
            change.photoIfNew = local && !local->photo.isEmpty() ? local->photo : BlankPhoto();
            change.offlineIfNew = local && local->offline;
            change.rights.insert(m_stationId, allPorts(edit.rights));
            // Entries for this station are skipped, so the rights from edit.rights inserted above
            // are never overwritten by otherStations.
            for (auto it = edit.otherStations.cbegin(); it != edit.otherStations.cend(); ++it)
                if (it.key() != m_stationId)
                    change.rights.insert(it.key(), allPorts(it.value()));
            reply = m_central->saveCard(change);
        }
        if (!reply.ok())
            return refused(reply);
    }
    QString error;
    // Runs both after the server accepted and when there is no server at all.
    return writeLocal(ApplyCardEdit(m_sysdat, edit, &error), error);
}

CardChangeResult CardChanges::setOffline(qint64 cardNo, bool member)
{
    if (m_central) {
        const CentralReply reply = m_central->setOffline(cardNo, member);
        if (!reply.ok())
            return refused(reply);
    }
    StaffTable staffs(m_sysdat);
    return writeLocal(staffs.setOffline(cardNo, member), staffs.errorString());
}

CardChangeResult CardChanges::removeAll()
{
    if (m_central) {
        const CentralReply reply = m_central->deleteAllCards();
        if (!reply.ok())
            return refused(reply);
    }
    StaffTable staffs(m_sysdat);
    return writeLocal(staffs.removeAll(), staffs.errorString());
}

QStringList CardChanges::stations(QString *error)
{
    // This station's id is always placed first; without a server it is the whole list.
    QStringList ids{m_stationId};
    if (!m_central)
        return ids;
    const CentralReply reply = m_central->stations(m_stationId, &ids);
    // The reason is handed back only when the caller passed somewhere to put it.
    if (!reply.ok() && error)
        *error = reply.reason;
    return ids;
}

std::optional<std::array<bool, 8>> CardChanges::rightsAt(qint64 cardNo, const QString &station, QString *error)
{
    // Without a server there is nothing to ask, so no rights are returned and, when asked for, the
    // reason says so.
    if (!m_central) {
        if (error)
            *error = QStringLiteral("no central server is configured");
        return std::nullopt;
    }
    CentralCard card;
    const CentralReply reply = m_central->readCard(cardNo, station, &card);
    if (!reply.ok()) {
        if (error)
            *error = reply.reason;
        return std::nullopt;
    }
    return card.rights;
}
