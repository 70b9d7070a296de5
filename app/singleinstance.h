#pragma once

#include <QString>

// Keeps the station to one process per program folder, with or without a
// window. The lock is an flock on a file in that folder, so the system drops
// it when a process dies and a crashed station never blocks the next start.
class SingleInstance
{
public:
    explicit SingleInstance(const QString &lockPath = defaultLockPath());
    ~SingleInstance();
    SingleInstance(const SingleInstance &) = delete;
    SingleInstance &operator=(const SingleInstance &) = delete;

    // True when this process now holds the lock; false when another one does.
    // The holder's description (which program, which process) is left in the
    // file for whoever is refused.
    bool acquire(const QString &holder = QString());
    const QString &errorString() const { return m_error; }
    // What the process that holds the lock said of itself; empty when unknown.
    QString holder() const;

    static QString defaultLockPath();
    static QString lockPathFor(const QString &programFolder);

private:
    QString m_path;
    QString m_error;
    int m_fd = -1;
};
