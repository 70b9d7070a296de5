/*
 * Keeps one process per lock file by holding a non-blocking exclusive flock on a descriptor that
 * stays open for the object's life. acquire() opens or creates the file, takes the lock and writes
 * the holder's text into it. A process that is refused calls holder() to read that text back. The
 * lock ends only when the destructor closes the descriptor.
 */
#include "singleinstance.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

SingleInstance::SingleInstance(const QString &lockPath)
    : m_path(lockPath)
{
}

SingleInstance::~SingleInstance()
{
    if (m_fd >= 0)
        ::close(m_fd); // closing drops the flock
}

bool SingleInstance::acquire(const QString &holder)
{
    // A second call while the lock is held returns true without reopening, so the text written
    // first stays in the file.
    if (m_fd >= 0)
        return true;
    // The folder is made first so that O_CREAT can create the file in a folder that does not exist
    // yet.
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    const int fd = ::open(QFile::encodeName(m_path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // With LOCK_NB, a lock held by another process fails at once instead of waiting, and errno
    // gives the reason kept in m_error.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd);
        return false;
    }
    m_fd = fd;
    if (!holder.isEmpty()) {
        const QByteArray text = holder.toUtf8() + '\n';
        // Truncating first removes a longer text left by an earlier holder, and pwrite at offset 0
        // writes from the start whatever the file position is.
        if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, text.constData(), size_t(text.size()), 0) != text.size())
            m_error = QString::fromLocal8Bit(std::strerror(errno)); // the lock holds all the same
    }
    return true;
}

QString SingleInstance::holder() const
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readLine(1024)).trimmed();
}

QString SingleInstance::lockPathFor(const QString &programFolder)
{
    return QDir(programFolder).filePath(QStringLiteral(".punchkeep.lock"));
}

QString SingleInstance::defaultLockPath()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return folder + QStringLiteral("/punchkeep.lock");
}
