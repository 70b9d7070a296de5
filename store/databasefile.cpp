#include "databasefile.h"

#include "schemaversion.h"

#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

namespace DatabaseFile {

namespace {

// Owns a raw SQLite handle for the few file operations Qt Sql cannot express.
class RawDb
{
public:
    RawDb(const QString &path, int flags)
    {
        m_rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, flags, nullptr);
    }
    ~RawDb() { sqlite3_close_v2(m_db); }
    RawDb(const RawDb &) = delete;
    RawDb &operator=(const RawDb &) = delete;

    bool ok() const { return m_rc == SQLITE_OK; }
    sqlite3 *handle() const { return m_db; }
    QString error() const { return QString::fromUtf8(sqlite3_errmsg(m_db)); }

private:
    sqlite3 *m_db = nullptr;
    int m_rc = SQLITE_ERROR;
};

} // namespace

Status EnsureFromBlank(const QString &workingPath, const QString &blankPath)
{
    if (QFileInfo::exists(workingPath))
        return Status::success();
    if (!QFileInfo::exists(blankPath))
        return Status::failure(QStringLiteral("%1 is missing and there is no blank copy %2.")
                                   .arg(workingPath, blankPath));
    QFile blank(blankPath);
    if (!blank.copy(workingPath))
        return Status::failure(QStringLiteral("Cannot create %1 from %2: %3")
                                   .arg(workingPath, blankPath, blank.errorString()));
    // Names, rights and swipes are the station user's alone.
    QFile::setPermissions(workingPath, QFile::ReadOwner | QFile::WriteOwner);
    return Status::success();
}

Status RestoreFromBlank(const QString &workingPath, const QString &blankPath)
{
    RawDb source(blankPath, SQLITE_OPEN_READONLY);
    if (!source.ok())
        return Status::failure(source.error());
    RawDb target(workingPath, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (!target.ok())
        return Status::failure(target.error());
    // Never wait for another process: a held file is reported, not waited on.
    sqlite3_busy_timeout(target.handle(), 0);
    sqlite3_backup *backup = sqlite3_backup_init(target.handle(), "main", source.handle(), "main");
    if (!backup)
        return Status::failure(target.error());
    // One step copies every page inside a single write transaction on the target,
    // so a failure leaves the old contents intact.
    const int rc = sqlite3_backup_step(backup, -1);
    sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE)
        return Status::failure(QString::fromUtf8(sqlite3_errstr(rc)));
    return Status::success();
}

Status CreateFromScript(const QString &path, const QString &sqlScript)
{
    QFile::remove(path);
    RawDb db(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (!db.ok())
        return Status::failure(db.error());
    char *message = nullptr;
    if (sqlite3_exec(db.handle(), sqlScript.toUtf8().constData(), nullptr, nullptr, &message) != SQLITE_OK) {
        const QString reason = QString::fromUtf8(message);
        sqlite3_free(message);
        return Status::failure(reason);
    }
    // The scripts write the first version; the later ones come by the same
    // steps that upgrade an older file, so both end up alike.
    return SchemaVersion::Upgrade(db.handle());
}

} // namespace DatabaseFile
