/*
 * Decides whether an export may write a target path and, if it may, creates the replacement file
 * for it. ExportTargetRefusal expands the station's database paths into every file kept beside
 * them, compares each with the target by path and by device and inode, then checks the target's
 * own first bytes. PrepareExportTarget runs that check before asking the ReplacementFile to create
 * its temporary file, and turns either failure into an ExportOutcome.
 */
#include "exporttarget.h"

#include "databasefile.h"
#include "replacementfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace {

// The station's files beside each database: the databases, the blank copies,
// and what SQLite keeps next to any of them.
QStringList stationFiles(const QStringList &databasePaths)
{
    // Each database adds twelve entries: three base files times four suffixes, the empty suffix
    // standing for the file itself.
    QStringList files;
    for (const QString &database : databasePaths) {
        const QString folder = QFileInfo(database).absolutePath() + QLatin1Char('/');
        for (const QString &file : {database, folder + DatabaseFile::attendanceBlank(), folder + DatabaseFile::systemBlank()})
            for (const char *companion : {"", "-wal", "-shm", "-journal"})
                files << file + QLatin1String(companion);
    }
    return files;
}

bool sameFile(const QString &a, const QString &b)
{
    // Device and inode together catch a hard link or a second path to the same file. Either stat
    // failing, as for a target that does not exist yet, gives false.
    struct stat sa {}, sb {};
    return ::stat(QFile::encodeName(a).constData(), &sa) == 0 && ::stat(QFile::encodeName(b).constData(), &sb) == 0
        && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// A database, a write-ahead log or a rollback journal of SQLite, by its first bytes.
bool isSqliteFile(const QString &path)
{
    if (!QFileInfo(path).isFile()) // a pipe would block the read
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Reads at most 16 bytes. A shorter file fails the exact 16-byte match but can still match one
    // of the shorter prefixes.
    const QByteArray head = file.read(16);
    static const QByteArray database("SQLite format 3\0", 16);
    static const QByteArray journal("\xd9\xd5\x05\xf9\x20\xa1\x63\xd7", 8);
    return head == database || head.startsWith(journal) || head.startsWith(QByteArray("\x37\x7f\x06\x82", 4))
        || head.startsWith(QByteArray("\x37\x7f\x06\x83", 4));
}

} // namespace

QString ExportTargetRefusal(const QString &target, const QStringList &databasePaths)
{
    const QString resolved = ResolvedFilePath(target);
    const QString shown = QDir::toNativeSeparators(target);
    for (const QString &file : stationFiles(databasePaths)) {
        // Both tests are needed because sameFile is false whenever either file is missing, while
        // the path comparison still works for such files.
        if (ResolvedFilePath(file) == resolved || sameFile(resolved, file))
            return QStringLiteral("Cannot export to %1: it is the station's database file %2.")
                .arg(shown, QDir::toNativeSeparators(QFileInfo(file).fileName()));
    }
    // Reached only when the target is none of the station's files. A target that does not exist is
    // not a regular file, so it passes.
    if (isSqliteFile(resolved))
        return QStringLiteral("Cannot export to %1: it is a database file.").arg(shown);
    return QString();
}

std::optional<ExportOutcome> PrepareExportTarget(ReplacementFile &file, const QString &target,
                                                 const QStringList &databasePaths, const QString &usualMessage)
{
    ExportOutcome o;
    o.message = ExportTargetRefusal(target, databasePaths);
    if (!o.message.isEmpty()) {
        o.result = ExportOutcome::Result::TargetRefused;
        return o;
    }
    // nullopt tells the caller to go on writing into the replacement's temporary file.
    if (file.create())
        return std::nullopt;
    o.result = ExportOutcome::Result::TargetFailed;
    // With the folder missing, the file's own error text is the whole message. Otherwise the
    // export's usual text is shown and the file error becomes the reason.
    if (file.folderMissing()) {
        o.message = file.errorString();
    } else {
        o.message = usualMessage;
        o.reason = file.errorString();
    }
    return o;
}
