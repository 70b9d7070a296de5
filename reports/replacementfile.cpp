#include "replacementfile.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The process umask, read without changing it: setting it to learn it would
// race with files other threads create meanwhile.
mode_t currentUmask()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        while (!status.atEnd()) {
            const QByteArray line = status.readLine();
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    return mode_t(mask);
            }
        }
    }
    return 022;
}

} // namespace

ReplacementFile::ReplacementFile(QString target)
    : m_target(std::move(target))
{
    // Through a link the file it names is replaced, not the link.
    const QFileInfo info(m_target);
    if (info.isSymLink() && !info.symLinkTarget().isEmpty())
        m_target = info.symLinkTarget();
}

ReplacementFile::~ReplacementFile()
{
    if (!m_committed && !m_temp.isEmpty())
        QFile::remove(m_temp);
}

bool ReplacementFile::create()
{
    const QFileInfo info(m_target);
    // A directory of that name can never be replaced; say so before writing.
    if (info.isDir()) {
        m_error = systemError(EISDIR);
        return false;
    }
    // A device or pipe is no file to replace: renaming over it would remove it.
    if (info.exists() && !info.isFile()) {
        m_error = QStringLiteral("not a regular file");
        return false;
    }
    // Hidden and beside the target, so the rename stays on one file system.
    QTemporaryFile temp(info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".XXXXXX"));
    temp.setAutoRemove(false);
    if (!temp.open()) {
        m_error = temp.errorString();
        return false;
    }
    m_temp = temp.fileName();
    return true;
}

bool ReplacementFile::commit()
{
    if (m_temp.isEmpty())
        return false;
    // QTemporaryFile makes the file private; an export is an ordinary file, or
    // keeps the permissions of the file it replaces.
    const QByteArray temp = QFile::encodeName(m_temp);
    struct stat earlier {};
    const mode_t mode = ::stat(QFile::encodeName(m_target).constData(), &earlier) == 0 && S_ISREG(earlier.st_mode)
        ? (earlier.st_mode & 07777)
        : (0666 & ~currentUmask());
    // On disk before it takes the user's name, so a crash cannot leave an empty file there.
    QFile written(m_temp);
    if (!written.open(QIODevice::ReadWrite) || ::fsync(written.handle()) != 0) {
        m_error = written.error() != QFileDevice::NoError ? written.errorString() : systemError(errno);
        return false;
    }
    written.close();
    if (::chmod(temp.constData(), mode) != 0) {
        m_error = systemError(errno);
        return false;
    }
    if (std::rename(temp.constData(), QFile::encodeName(m_target).constData()) != 0) {
        m_error = systemError(errno);
        return false;
    }
    m_committed = true;
    return true;
}
