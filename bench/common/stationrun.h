#pragma once

#include "readertable.h"

#include <QList>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <array>

// The rights of one registered card on ports 1..8.
struct CardRights
{
    int card = 0;
    std::array<bool, 8> ports{};

    static CardRights everywhere(int card) { return {card, {true, true, true, true, true, true, true, true}}; }
};

// The built station started offscreen on a copy of a cached program folder,
// with its readers pointed at the given serial devices.
class StationRun
{
public:
    StationRun(const QString &binFolder, const QString &cacheFolder, const QString &workFolder);
    ~StationRun();
    StationRun(const StationRun &) = delete;
    StationRun &operator=(const StationRun &) = delete;

    // Copies the folder, writes the reader rows (a port without one stays
    // disabled) and sets the rights of the bench cards, which must be registered.
    bool prepare(const QList<ReaderRow> &readers, const QList<CardRights> &cards);
    // Whether prepare() leaves the folder forwarding to a central server, its
    // earlier history taken already: every change is then noted in the outbox.
    void setForwarding(bool on) { m_forwarding = on; }
    // Starts it, under a wrapper command (a profiler) when one is given.
    bool start(const QStringList &wrapper = {});
    qint64 processId() const { return m_station.processId(); }
    // Asks the station to exit as the operator would; kills it after a minute.
    bool stop();

    // Rows stored since prepare(), per reporting port, leaving out one card's.
    QMap<int, qint64> storedPerPort(int exceptCard) const;
    // Entries the outbox holds; -1 when it cannot be read.
    qint64 outboxEntries() const;
    bool forwarding() const { return m_forwarding; }
    const QString &errorString() const { return m_error; }
    QString folder() const { return m_dir.path(); }

private:
    QString m_bin;
    QString m_cache;
    QTemporaryDir m_dir;
    QProcess m_station;
    qint64 m_lastSeq = 0;
    bool m_forwarding = false;
    mutable QString m_error;
};
