#pragma once

#include "centralcall.h"
#include "conninfo.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

// Rights of a card on the eight ports of one station; unset ports stay as they are.
using PortRights = std::array<std::optional<bool>, 8>;

// A change of one card on the central server. Unset fields keep what the
// server has; a card that is new there, or deleted, needs a name and then
// gets photoIfNew and offlineIfNew unless a photo or offline is given.
struct CentralCardChange
{
    qint64 cardNo = 0;
    std::optional<QString> name;
    std::optional<QByteArray> photo;
    QByteArray photoIfNew;
    std::optional<bool> offline;
    bool offlineIfNew = false;
    QMap<QString, PortRights> rights; // by station id
};

// One card as the central server holds it, with its rights at one station.
struct CentralCard
{
    bool exists = false; // a row, live or a tombstone
    bool deleted = false;
    QString name;
    QByteArray photo;
    bool offline = false;
    qint64 version = 0;
    std::array<bool, 8> rights{};
};

// Cards and rights written to and read from the central server. Each call
// runs on a worker thread with a connection of its own and waits at most the
// deadline (the connect timeout included) in a local event loop, so it may be
// called from the window's thread.
class CentralCards
{
public:
    static constexpr int DefaultDeadlineMs = 5000;

    explicit CentralCards(CentralConnInfo server, int deadlineMs = DefaultDeadlineMs);

    // The card and its rights, all in one transaction; a deleted card comes back.
    CentralReply saveCard(const CentralCardChange &change);
    // Leaves a tombstone and revokes the card's rights at every station.
    CentralReply deleteCard(qint64 cardNo);
    // Every card of the site, as deleteCard does one.
    CentralReply deleteAllCards();
    // Refused when the server has no live card of that number.
    CentralReply setOffline(qint64 cardNo, bool offline);
    CentralReply readCard(qint64 cardNo, const QString &stationId, CentralCard *card);
    // Stations that have sent history or hold rights, `thisStation` first.
    CentralReply stations(const QString &thisStation, QStringList *ids);

    const CentralConnInfo &server() const { return m_server; }

private:
    CentralConnInfo m_server;
    int m_deadlineMs;
};
