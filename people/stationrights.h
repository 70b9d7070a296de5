#pragma once

#include "cardregistration.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>

// The rights the card editor's eight boxes edit, one station of the central
// server at a time: the station left keeps what its boxes held, a station
// chosen for the first time gets its rights from the server.
class StationRights
{
public:
    using Rights = std::array<bool, 8>;
    // The card's rights at a station; nullopt with the reason.
    using Reader = std::function<std::optional<Rights>(const QString &station, QString *error)>;

    // `stations` starts with this station, which is shown first.
    void setStations(const QStringList &stations, Reader reader);
    bool isEmpty() const { return m_stations.isEmpty(); }
    const QStringList &stations() const { return m_stations; }
    const QString &shown() const { return m_shown; }
    bool isHere(const QString &station) const { return !m_stations.isEmpty() && station == m_stations.first(); }

    // Keeps `boxes` as the shown station's and shows `station`: the rights its
    // boxes get. nullopt with *error when they cannot be read; the shown station stays.
    std::optional<Rights> choose(const QString &station, const Rights &boxes, QString *error);
    // This station's rights and those edited elsewhere, the shown station's as `boxes` hold them.
    void fill(CardEdit &edit, const Rights &boxes) const;

private:
    QStringList m_stations;
    Reader m_reader;
    QMap<QString, Rights> m_left; // stations shown before, as they were left
    QString m_shown;
};
