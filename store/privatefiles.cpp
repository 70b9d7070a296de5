/*
 * Removes the group and other permission bits from files and folders, using stat and chmod on the
 * encoded path.
 */
#include "privatefiles.h"

#include "logcategories.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

namespace PrivateFiles {

bool Tighten(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st;
    if (::stat(name.constData(), &st) != 0)
        return errno == ENOENT;
    if ((st.st_mode & 077) == 0)
        return true;
    // The mask keeps the owner's and special bits, so 0644 becomes 0600.
    if (::chmod(name.constData(), st.st_mode & 07700) == 0)
        return true;
    // Typically a file another user owns: the station runs on, but says so.
    qCWarning(lcStore).noquote() << "cannot make" << path << "private to this user:" << QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

bool EnsureFolder(const QString &folder)
{
    QDir dir(folder);
    if (!dir.exists() && !dir.mkpath(QStringLiteral(".")))
        return false;
    // Tighten results are ignored here, and subfolders are not visited.
    Tighten(folder);
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System))
        Tighten(dir.filePath(name));
    return true;
}

} // namespace PrivateFiles
