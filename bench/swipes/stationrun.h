#pragma once

#include <QList>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// The built station started offscreen on a copy of a cached program folder,
// with its readers pointed at the given serial devices.
class StationRun
{
public:
    StationRun(const QString &binFolder, const QString &cacheFolder, const QString &workFolder);
    ~StationRun();
    StationRun(const StationRun &) = delete;
    StationRun &operator=(const StationRun &) = delete;

    // Copies the folder, enables one ZT reader in mode IN per device (port 1,
    // 2, ...), each its own lock, and gives the bench cards every right.
    bool prepare(const QStringList &devices, const QList<int> &cards);
    bool start();
    // Asks the station to exit as the operator would; kills it after a minute.
    bool stop();

    // Rows stored since prepare(), per reporting port, leaving out one card's.
    QMap<int, qint64> storedPerPort(int exceptCard) const;
    const QString &errorString() const { return m_error; }
    QString folder() const { return m_dir.path(); }

private:
    QString m_bin;
    QString m_cache;
    QTemporaryDir m_dir;
    QProcess m_station;
    qint64 m_lastSeq = 0;
    mutable QString m_error;
};
