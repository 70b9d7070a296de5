#pragma once

#include <QString>

// Keeps the station to one process per user session. The lock is an flock on a
// file in the runtime folder, so the system drops it when a process dies and a
// crashed station never blocks the next start.
class SingleInstance
{
public:
    explicit SingleInstance(const QString &lockPath = defaultLockPath());
    ~SingleInstance();
    SingleInstance(const SingleInstance &) = delete;
    SingleInstance &operator=(const SingleInstance &) = delete;

    // True when this process now holds the lock; false when another one does.
    bool acquire();
    const QString &errorString() const { return m_error; }

    static QString defaultLockPath();

private:
    QString m_path;
    QString m_error;
    int m_fd = -1;
};
