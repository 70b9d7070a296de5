#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// What the station's link to the central server is doing, as the status bar,
// the setup dialog and the log show it.
struct CentralStatus
{
    bool configured = false;
    bool connected = false;
    QString stationId;
    QString reason;          // why not connected; empty when connected
    qint64 waiting = 0;      // swipe changes not yet on the server
    QDateTime lastSync;      // local time of the last exchange with the server
    std::optional<qint64> clockOffsetMs; // server clock minus station clock
    // More than this off the server's clock and the station warns.
    static constexpr qint64 ClockWarningMs = 2000;

    bool clockWarning() const { return clockOffsetMs && qAbs(*clockOffsetMs) > ClockWarningMs; }
    // One line for the status bar: "Central: connected, 0 waiting, last sync 10:02:03".
    QString text() const;
};
