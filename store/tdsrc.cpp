#include "tdsrc.h"

#include "databasefile.h"
#include "privatefiles.h"
#include "schemaversion.h"

#include <QDir>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <atomic>

#include <sqlite3.h>

namespace {

struct TableColumns
{
    const char *table;
    const char *columns; // comma separated, upper case
};

// Columns the program reads by name; a file without them is refused at start-up.
constexpr TableColumns kExpected[] = {
    {"recorder", "SEQ,SYSTIME,SITE,MAKER,CARDNO,MODE,READER,LOCK"},
    {"staffs", "SEQ,CARDNO,NAME,COM1,COM2,COM3,COM4,COM5,COM6,COM7,COM8,PHOTO,TIMEGRP,OFFLINE"},
    {"reader", "PORTNO,ENABLE,DESC,MODE,OUTPORT,BPPORT,LOCKTIME,APB,MODEL,CAPTURE,MOTION,DEVICE"},
    {"apb", "CARDNO,STATE"},
    {"emails", "SEQ,TITLE,MSG,ATTACH"},
    {"idtbl", "ID,DESCX"},
    {"timetbl", "ID,TIMEFROM,TIMETO,DESCX,DAY,CARDNO"},
};

Status exec(QSqlDatabase &db, const QString &sql)
{
    QSqlQuery q(db);
    if (!q.exec(sql))
        return Status::failure(q.lastError().text());
    return Status::success();
}

// The tables a file must have: attend.mdb holds recorder, sysdat.mdb the rest.
// The file's role decides which, not what it holds: an empty file lacks recorder
// when it stands for attend.mdb.
Status checkTables(QSqlDatabase &db, DatabaseFile::Kind kind)
{
    const QStringList present = db.tables();
    const bool attendance = kind == DatabaseFile::Kind::Attendance;
    for (const TableColumns &t : kExpected) {
        const QString table = QString::fromLatin1(t.table);
        const bool wanted = attendance ? table == QLatin1String("recorder") : table != QLatin1String("recorder");
        if (!wanted)
            continue;
        if (!present.contains(table, Qt::CaseInsensitive))
            return Status::failure(QStringLiteral("Table '%1' is missing in %2.").arg(table, db.databaseName()));
        const QSqlRecord rec = db.record(table);
        for (const QString &col : QString::fromLatin1(t.columns).split(QLatin1Char(','))) {
            if (rec.indexOf(col) < 0)
                return Status::failure(QStringLiteral("Column '%1' of table '%2' is missing in %3.")
                                           .arg(col, table, db.databaseName()));
        }
    }
    return Status::success();
}

// The SQLite handle under a Qt connection, for the schema steps.
sqlite3 *handleOf(const QSqlDatabase &db)
{
    const QVariant v = db.driver()->handle();
    if (!v.isValid() || qstrcmp(v.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(v.constData());
}

Status checkVersion(QSqlDatabase &db)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("PRAGMA user_version")) || !q.next())
        return Status::failure(q.lastError().text());
    const int version = q.value(0).toInt();
    if (version > SchemaVersion::kCurrent)
        return SchemaVersion::NewerThanKnown(version);
    return Status::success();
}

QString uniqueName(const char *prefix)
{
    static std::atomic<int> counter{0};
    return QStringLiteral("%1-%2").arg(QString::fromLatin1(prefix)).arg(++counter);
}

} // namespace

Status OpenStationDatabase(const QString &connectionName, const QString &path, DatabaseFile::Kind kind, bool readOnly)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
    db.setDatabaseName(path);
    QString options = QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000");
    if (readOnly)
        options += QStringLiteral(";QSQLITE_OPEN_READONLY");
    db.setConnectOptions(options);
    if (!db.open())
        return Status::failure(db.lastError().text());
    // The first statement is where SQLite notices a file that is no database.
    // Nothing is written before the file has shown its version and its tables,
    // so a foreign or newer file is left exactly as it was.
    Status st = checkVersion(db);
    if (st)
        st = checkTables(db, kind);
    if (st && !readOnly) {
        st = exec(db, QStringLiteral("PRAGMA journal_mode=WAL"));
        if (st)
            st = exec(db, QStringLiteral("PRAGMA synchronous=FULL"));
        if (st) {
            sqlite3 *handle = handleOf(db);
            st = handle ? SchemaVersion::Upgrade(handle) : Status::failure(QStringLiteral("No SQLite handle."));
            if (st)
                st = SchemaVersion::CheckRecordCounter(handle);
            if (st)
                st = SchemaVersion::CheckOutbox(handle);
        }
    }
    if (st)
        st = exec(db, QStringLiteral("PRAGMA foreign_keys=ON"));
    if (!st) {
        db.close();
        return Status::failure(QStringLiteral("%1: %2").arg(path, st.errorString()));
    }
    return Status::success();
}

Tdsrc::Tdsrc(const QString &programFolder)
    : m_folder(QDir::cleanPath(programFolder) + QLatin1Char('/'))
    , m_attName(uniqueName("att"))
    , m_srcName(uniqueName("src"))
{
}

Tdsrc::~Tdsrc()
{
    close();
}

Status Tdsrc::open()
{
    close();
    for (const auto &[file, blank] : {std::pair{DatabaseFile::attendanceFile(), DatabaseFile::attendanceBlank()},
                                      std::pair{DatabaseFile::systemFile(), DatabaseFile::systemBlank()}}) {
        const Status st = DatabaseFile::EnsureFromBlank(filePath(file), filePath(blank));
        if (!st)
            return st;
        // Before SQLite opens the file: it gives a new -wal and -shm the file's own mode.
        for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
            PrivateFiles::Tighten(filePath(file) + suffix);
    }
    Status st = OpenStationDatabase(m_attName, filePath(DatabaseFile::attendanceFile()), DatabaseFile::Kind::Attendance);
    if (st)
        st = OpenStationDatabase(m_srcName, filePath(DatabaseFile::systemFile()), DatabaseFile::Kind::System);
    if (!st)
        close();
    return st;
}

void Tdsrc::close()
{
    for (const QString &name : {m_attName, m_srcName}) {
        if (QSqlDatabase::contains(name)) {
            QSqlDatabase::database(name, false).close();
            QSqlDatabase::removeDatabase(name);
        }
    }
}

bool Tdsrc::isOpen() const
{
    return QSqlDatabase::contains(m_attName) && QSqlDatabase::database(m_attName, false).isOpen()
        && QSqlDatabase::contains(m_srcName) && QSqlDatabase::database(m_srcName, false).isOpen();
}

QSqlDatabase Tdsrc::att() const
{
    return QSqlDatabase::database(m_attName, false);
}

QSqlDatabase Tdsrc::src() const
{
    return QSqlDatabase::database(m_srcName, false);
}
