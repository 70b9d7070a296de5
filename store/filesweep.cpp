/*
 * Lists a folder's matching files, hidden and system ones included but not subfolders, and removes
 * each through DeleteFiles, counting only removals that succeed.
 */
#include "filesweep.h"

#include <QDir>
#include <QFile>

int DeleteMatchingFiles(const QString &folder, const QString &wildcard)
{
    const QDir dir(folder);
    QStringList paths;
    for (const QString &name : dir.entryList({wildcard}, QDir::Files | QDir::Hidden | QDir::System))
        paths << dir.filePath(name);
    return DeleteFiles(paths);
}

int DeleteFiles(const QStringList &paths)
{
    int deleted = 0;
    for (const QString &path : paths)
        if (QFile::remove(path))
            ++deleted;
    return deleted;
}
