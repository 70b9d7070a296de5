#include "replacementfile.h"

#include "logcategories.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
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

// The hidden name of a temporary file beside `fileName`: QTemporaryFile
// puts six letters or digits in place of XXXXXX.
QString temporaryPattern(const QString &fileName)
{
    return QStringLiteral(".") + fileName + QStringLiteral(".XXXXXX");
}

} // namespace

QString ResolvedFilePath(const QString &path)
{
    QFileInfo info(QFileInfo(path).absoluteFilePath());
    // A chain of links ends somewhere or loops; the kernel's own limit is 40.
    for (int hops = 0; info.isSymLink() && hops < 40; ++hops)
        info = QFileInfo(info.symLinkTarget());
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return (folder.isEmpty() ? info.absolutePath() : folder) + QLatin1Char('/') + info.fileName();
}

ReplacementFile::ReplacementFile(QString target)
    : m_target(ResolvedFilePath(target)) // through a link the file it names is replaced, not the link
{
}

ReplacementFile::~ReplacementFile()
{
    if (!m_committed && !m_temp.isEmpty())
        QFile::remove(m_temp);
    if (m_lock >= 0)
        ::close(m_lock);
}

void ReplacementFile::removeLeftovers() const
{
    const QFileInfo info(m_target);
    const QRegularExpression leftover(QStringLiteral("^\\.") + QRegularExpression::escape(info.fileName())
                                      + QStringLiteral("\\.[A-Za-z0-9]{6}$"));
    const QDir folder(info.absolutePath());
    for (const QString &name : folder.entryList({QStringLiteral(".*")}, QDir::Files | QDir::Hidden | QDir::System)) {
        if (!leftover.match(name).hasMatch())
            continue;
        const QByteArray path = QFile::encodeName(folder.filePath(name));
        const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            continue;
        struct stat st {};
        // A running export holds the lock on its file; only an orphan gives it up.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()
            && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            if (::unlink(path.constData()) == 0)
                qCDebug(lcReports) << "removed" << folder.filePath(name) << "left by an export that did not end";
            else
                qCWarning(lcReports) << "cannot remove the leftover" << folder.filePath(name) << std::strerror(errno);
        }
        ::close(fd);
    }
}

bool ReplacementFile::create()
{
    const QFileInfo info(m_target);
    if (!QFileInfo(info.absolutePath()).isDir()) {
        m_folderMissing = true;
        m_error = QStringLiteral("No such folder: ") + QDir::toNativeSeparators(info.absolutePath());
        return false;
    }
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
    removeLeftovers();
    // Hidden and beside the target, so the rename stays on one file system.
    QTemporaryFile temp(info.absolutePath() + QLatin1Char('/') + temporaryPattern(info.fileName()));
    temp.setAutoRemove(false);
    if (!temp.open()) {
        m_error = temp.errorString();
        return false;
    }
    m_temp = temp.fileName();
    m_lock = ::fcntl(temp.handle(), F_DUPFD_CLOEXEC, 0);
    if (m_lock < 0 || ::flock(m_lock, LOCK_EX) != 0) {
        m_error = systemError(errno);
        return false;
    }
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
