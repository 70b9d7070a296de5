/*
 * Creates and upgrades the central PostgreSQL schema. ensure() opens a transaction and takes an
 * advisory lock, then ensureLocked() looks up which of the known table names exist in the current
 * schema. With none of them it runs the version 1 script; with a real punchkeep_schema table it
 * reads the version, refuses a newer, invalid or damaged schema, and applies the kSteps entries up
 * to kCurrent before storing the new version. Multi-statement scripts go straight to libpq. A
 * change is committed; a current schema is rolled back, which also releases the lock.
 */
#include "centralschema.h"

#include "logcategories.h"

#include <QFile>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include <array>

#include <libpq-fe.h>

namespace CentralSchema {

namespace {

// The tables of the schema; their names decide whether a database is ours.
constexpr const char *kTables[] = {"punchkeep_schema", "station_cursor", "recorder", "change_counter", "cards", "rights"};

// Any fixed number: every station and tool takes the same lock.
constexpr qint64 kSchemaLock = 0x70756e636b6b6570; // "punckkep"

// Failure carries the driver's error text, trimmed.
Status exec(QSqlDatabase &db, const QString &sql)
{
    QSqlQuery q(db);
    if (!q.exec(sql))
        return Status::failure(q.lastError().text().trimmed());
    return Status::success();
}

Status execScript(QSqlDatabase &db, const QByteArray &sql);

// Workgroups with their sessions and holidays, and each card's workgroup,
// shared like the cards: versions from the one counter, tombstones, notices.
// workgroup_times rows are the stations' timetbl rows one to one, so their ids
// are the stations' rowids.
Status addWorkgroups(QSqlDatabase &db)
{
    // Relies on version 1's cards, rights, change_counter and station_cursor tables and its
    // functions punchkeep_next_version and punchkeep_notify_change. The counter is bumped only for
    // a site in use: a fresh site stays at 0 and sets workgroups_from to 0, while a site at
    // version 57 moves to 58 and sets workgroups_from to 58, so each station with an applied
    // version below 58 handles workgroups as on a first meeting. The BEFORE DELETE triggers return
    // NULL, so a delete becomes a tombstone and the row stays.
    return execScript(db, QByteArrayLiteral(R"sql(
CREATE SEQUENCE workgroup_ids;
CREATE TABLE workgroups (
  id      bigint  PRIMARY KEY DEFAULT nextval('workgroup_ids'),
  name    text    NOT NULL,
  deleted boolean NOT NULL DEFAULT false,
  version bigint  NOT NULL DEFAULT 0
);
CREATE INDEX workgroups_version ON workgroups (version);
CREATE TABLE workgroup_times (
  id           bigint  PRIMARY KEY DEFAULT nextval('workgroup_ids'),
  workgroup_id bigint  NOT NULL,
  timefrom     text,
  timeto       text,
  descx        text    NOT NULL DEFAULT '',
  day          integer NOT NULL DEFAULT 0,
  cardno       bigint  NOT NULL DEFAULT 0,
  deleted      boolean NOT NULL DEFAULT false,
  version      bigint  NOT NULL DEFAULT 0
);
CREATE INDEX workgroup_times_version ON workgroup_times (version);
CREATE INDEX workgroup_times_workgroup ON workgroup_times (workgroup_id);
ALTER TABLE cards ADD COLUMN timegrp bigint NOT NULL DEFAULT 0;

-- A station whose applied version is below this one kept its workgroups on
-- its own so far: it brings them up or takes the site's, as on a first meeting.
-- A site no station has met yet needs no such mark.
ALTER TABLE punchkeep_schema ADD COLUMN workgroups_from bigint NOT NULL DEFAULT 0;
UPDATE change_counter SET version = version + 1
 WHERE id = 1 AND (version > 0 OR EXISTS (SELECT 1 FROM station_cursor));
UPDATE punchkeep_schema SET workgroups_from = (SELECT version FROM change_counter WHERE id = 1);

-- A removed workgroup takes its sessions and holidays along and leaves its members in none.
CREATE FUNCTION punchkeep_workgroup_tombstone() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  UPDATE workgroups SET deleted = true WHERE id = OLD.id AND NOT deleted;
  UPDATE workgroup_times SET deleted = true WHERE workgroup_id = OLD.id AND NOT deleted;
  UPDATE cards SET timegrp = 0 WHERE timegrp = OLD.id;
  RETURN NULL;
END $$;

-- A card registered again starts in no workgroup, as a new staffs row does.
CREATE OR REPLACE FUNCTION punchkeep_card_tombstone() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  UPDATE cards SET deleted = true, timegrp = 0 WHERE cardno = OLD.cardno AND NOT deleted;
  UPDATE rights SET allowed = false WHERE cardno = OLD.cardno AND allowed;
  RETURN NULL;
END $$;

CREATE FUNCTION punchkeep_workgroup_time_tombstone() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  UPDATE workgroup_times SET deleted = true WHERE id = OLD.id AND NOT deleted;
  RETURN NULL;
END $$;

CREATE TRIGGER workgroups_version BEFORE INSERT OR UPDATE ON workgroups
  FOR EACH ROW EXECUTE FUNCTION punchkeep_next_version();
CREATE TRIGGER workgroup_times_version BEFORE INSERT OR UPDATE ON workgroup_times
  FOR EACH ROW EXECUTE FUNCTION punchkeep_next_version();
CREATE TRIGGER workgroups_tombstone BEFORE DELETE ON workgroups
  FOR EACH ROW EXECUTE FUNCTION punchkeep_workgroup_tombstone();
CREATE TRIGGER workgroup_times_tombstone BEFORE DELETE ON workgroup_times
  FOR EACH ROW EXECUTE FUNCTION punchkeep_workgroup_time_tombstone();
CREATE TRIGGER workgroups_notify AFTER INSERT OR UPDATE ON workgroups
  FOR EACH STATEMENT EXECUTE FUNCTION punchkeep_notify_change();
CREATE TRIGGER workgroup_times_notify AFTER INSERT OR UPDATE ON workgroup_times
  FOR EACH STATEMENT EXECUTE FUNCTION punchkeep_notify_change();
)sql"));
}

using Step = Status (*)(QSqlDatabase &);
// kSteps[i] brings the schema from version i + 1 to version i + 2.
constexpr std::array<Step, kCurrent - 1> kSteps{addWorkgroups};

// The script runs as one text: QPSQL would take only its first statement.
Status execScript(QSqlDatabase &db, const QByteArray &sql)
{
    const QVariant handle = db.driver()->handle();
    // QPSQL names the type of its handle by libpq's struct tag.
    if (!handle.isValid() || (qstrcmp(handle.typeName(), "PGconn*") != 0 && qstrcmp(handle.typeName(), "pg_conn*") != 0))
        return Status::failure(QStringLiteral("The connection is no PostgreSQL connection."));
    // The variant holds a PGconn pointer, which the type-name check above has confirmed.
    PGconn *conn = *static_cast<PGconn *const *>(handle.constData());
    // PQexec sends the whole text as one simple query, which PostgreSQL runs statement by
    // statement inside the open transaction; the result is that of the last statement.
    PGresult *result = PQexec(conn, sql.constData());
    const ExecStatusType status = PQresultStatus(result);
    const QString message = QString::fromUtf8(PQresultErrorMessage(result)).trimmed();
    // The message was copied before PQclear frees the result.
    PQclear(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        return Status::failure(message.isEmpty() ? QString::fromUtf8(PQerrorMessage(conn)).trimmed() : message);
    return Status::success();
}

QString kindName(QChar relkind)
{
    switch (relkind.toLatin1()) {
    case 'r':
        return QStringLiteral("a table");
    case 'v':
        return QStringLiteral("a view");
    case 'm':
        return QStringLiteral("a materialized view");
    case 'f':
        return QStringLiteral("a foreign table");
    case 'p':
        return QStringLiteral("a partitioned table");
    case 'S':
        return QStringLiteral("a sequence");
    case 'i':
    case 'I':
        return QStringLiteral("an index");
    }
    // Unknown kinds show their letter, e.g. 'c' gives "a relation of kind 'c'".
    return QStringLiteral("a relation of kind '%1'").arg(relkind);
}

// The schema's table names present in the current schema, with their kinds.
std::optional<QList<std::pair<QString, QChar>>> presentTables(QSqlDatabase &db, QString *error)
{
    QStringList names;
    for (const char *t : kTables)
        names << QString::fromLatin1(t);
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // The names travel as one comma-joined string split on the server. Only the current schema
    // counts, so tables of the same names in other schemas are ignored.
    q.prepare(QStringLiteral("SELECT c.relname, c.relkind FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
                             "WHERE n.nspname = current_schema() AND c.relname = ANY(string_to_array(:names, ','))"));
    q.bindValue(QStringLiteral(":names"), names.join(QLatin1Char(',')));
    if (!q.exec()) {
        *error = q.lastError().text().trimmed();
        return std::nullopt;
    }
    QList<std::pair<QString, QChar>> found;
    while (q.next()) {
        const QString kind = q.value(1).toString();
        // An empty kind is kept as a null QChar.
        found.append({q.value(0).toString(), kind.isEmpty() ? QChar() : kind.at(0)});
    }
    return found;
}

Status newerThanKnown(int version)
{
    return Status::failure(QStringLiteral("The central database was made by a newer version of Punchkeep (schema "
                                          "version %1; this program knows versions up to %2). It is left as it is.")
                               .arg(version)
                               .arg(kCurrent));
}

// Everything ensure() does between BEGIN and COMMIT.
Status ensureLocked(QSqlDatabase &db, Mode mode, Outcome &outcome, int &from)
{
    QString error;
    const std::optional<QList<std::pair<QString, QChar>>> present = presentTables(db, &error);
    if (!present)
        return Status::failure(error);
    const auto kindOf = [&present](const char *table) -> std::optional<QChar> {
        for (const auto &[name, kind] : *present)
            if (name == QLatin1String(table))
                return kind;
        return std::nullopt;
    };

    const std::optional<QChar> schemaKind = kindOf("punchkeep_schema");
    if (!schemaKind) {
        // Without punchkeep_schema, any of the other names means a database that isn't this
        // program's; all are named, e.g. "cards (a view)".
        if (!present->isEmpty()) {
            QStringList named;
            for (const auto &[name, kind] : *present)
                named << QStringLiteral("%1 (%2)").arg(name, kindName(kind));
            return Status::failure(QStringLiteral("The database already holds %1, not made by Punchkeep; it is left as "
                                                  "it is. Give the central server a database of its own.")
                                       .arg(named.join(QStringLiteral(", "))));
        }
        if (mode == Mode::UpgradeOnly)
            return Status::failure(QStringLiteral("The database holds no central schema yet; create it with init."));
        from = 0;
        const Status st = execScript(db, script());
        if (!st)
            return Status::failure(QStringLiteral("Cannot create the central schema: %1").arg(st.errorString()));
        outcome = Outcome::Created;
    } else {
        if (*schemaKind != QLatin1Char('r'))
            return Status::failure(QStringLiteral("punchkeep_schema is %1, not Punchkeep's table; the database is left "
                                                  "as it is.")
                                       .arg(kindName(*schemaKind)));
        // -1 when the version row cannot be read, with `error` set.
        from = version(db, &error);
        if (from < 0)
            return Status::failure(error);
        if (from > kCurrent)
            return newerThanKnown(from);
        // A stored version of 0 or below is refused rather than upgraded.
        if (from < 1)
            return Status::failure(QStringLiteral("The central schema's version %1 is no version of Punchkeep; the "
                                                  "database is left as it is.")
                                       .arg(from));
        // The tables of version 1 keep their names in every later version.
        for (const char *table : kTables) {
            const std::optional<QChar> kind = kindOf(table);
            if (!kind || *kind != QLatin1Char('r'))
                return Status::failure(QStringLiteral("The central schema is damaged: %1 %2; the database is left as "
                                                      "it is.")
                                           .arg(QString::fromLatin1(table),
                                                kind ? QStringLiteral("is %1").arg(kindName(*kind))
                                                     : QStringLiteral("is missing")));
        }
        outcome = from == kCurrent ? Outcome::Current : Outcome::Upgraded;
    }

    // A just-created schema is version 1, so from 0 starts at 1. From 1 with kCurrent 2, kSteps[0]
    // runs and the version becomes 2; from 2 no step runs and nothing is written.
    const int start = qMax(from, 1);
    for (int v = start; v < kCurrent; ++v) {
        const Status st = kSteps[std::size_t(v - 1)](db);
        if (!st)
            return Status::failure(QStringLiteral("Cannot upgrade the central schema to version %1: %2")
                                       .arg(v + 1)
                                       .arg(st.errorString()));
    }
    if (start < kCurrent)
        return exec(db, QStringLiteral("UPDATE punchkeep_schema SET version = %1 WHERE id = 1").arg(kCurrent));
    return Status::success();
}

} // namespace

QByteArray script()
{
    // Compiled in as a resource; an empty array when it cannot be opened.
    QFile file(QStringLiteral(":/central/schema/central.sql"));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

Status ensure(QSqlDatabase db, Mode mode, Outcome *outcome, int *from)
{
    if (!db.transaction())
        return Status::failure(db.lastError().text().trimmed());
    // A second station waits here until the first has committed, then finds the schema made.
    Status st = exec(db, QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(kSchemaLock));
    Outcome done = Outcome::Current;
    int found = 0;
    // Skipped when the lock could not be taken; st then carries that failure.
    if (st)
        st = ensureLocked(db, mode, done, found);
    // Only a creation or an upgrade is committed.
    if (st && done != Outcome::Current && !db.commit())
        st = Status::failure(db.lastError().text().trimmed());
    // A failure undoes a partial creation or upgrade; a current schema ends its read-only
    // transaction. Either way the advisory lock goes with it.
    if (!st || done == Outcome::Current)
        db.rollback();
    if (!st)
        return st;
    // The out-parameters are written only on success.
    if (outcome)
        *outcome = done;
    if (from)
        *from = found;
    if (done == Outcome::Created)
        qCInfo(lcCentral).noquote() << QStringLiteral("Created the central schema, version %1").arg(kCurrent);
    else if (done == Outcome::Upgraded)
        qCInfo(lcCentral).noquote() << QStringLiteral("Upgraded the central schema from version %1 to %2").arg(found).arg(kCurrent);
    return st;
}

int version(QSqlDatabase db, QString *error)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT version FROM punchkeep_schema WHERE id = 1"))) {
        if (error)
            *error = QStringLiteral("Cannot read the central schema's version: %1").arg(q.lastError().text().trimmed());
        return -1;
    }
    if (!q.next()) {
        if (error)
            *error = QStringLiteral("The central schema holds no version row.");
        return -1;
    }
    return q.value(0).toInt();
}

QString site(QSqlDatabase db, QString *error)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // Cast to text so the uuid arrives as a plain string.
    if (!q.exec(QStringLiteral("SELECT site::text FROM punchkeep_schema WHERE id = 1")) || !q.next()) {
        if (error)
            *error = QStringLiteral("Cannot read the central site: %1").arg(q.lastError().text().trimmed());
        return QString();
    }
    return q.value(0).toString();
}

} // namespace CentralSchema
