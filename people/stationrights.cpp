/*
 * Keeps each station's rights while the editor's eight boxes show one station at a time. choose
 * stores the boxes under the shown station and fetches a station visited for the first time
 * through the reader. fill puts the first station's rights into CardEdit::rights and every other
 * visited station's into otherStations.
 */
#include "stationrights.h"

void StationRights::setStations(const QStringList &stations, Reader reader)
{
    m_stations = stations;
    m_reader = std::move(reader);
    m_left.clear();
    m_shown = stations.value(0);
}

std::optional<StationRights::Rights> StationRights::choose(const QString &station, const Rights &boxes, QString *error)
{
    if (station == m_shown)
        return boxes;
    if (!m_left.contains(station)) {
        const std::optional<Rights> read = m_reader ? m_reader(station, error) : std::nullopt;
        if (!read)
            return std::nullopt;
        m_left.insert(station, *read);
    }
    m_left.insert(m_shown, boxes);
    m_shown = station;
    return m_left.value(station);
}

void StationRights::fill(CardEdit &edit, const Rights &boxes) const
{
    if (m_stations.isEmpty() || isHere(m_shown)) {
        edit.rights = boxes;
    } else {
        edit.rights = m_left.value(m_stations.first());
        edit.otherStations.insert(m_shown, boxes);
    }
    for (auto it = m_left.cbegin(); it != m_left.cend(); ++it)
        if (!isHere(it.key()) && it.key() != m_shown)
            edit.otherStations.insert(it.key(), it.value());
}
