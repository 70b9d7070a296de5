// init, upgrade and status: the central schema and what the stations sent.
#include "centralcommand.h"
#include "centralschema.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>

namespace {

// An empty site counts as a failed read. The error text that CentralSchema filled in becomes the
// message, with exit 1.
QString siteOf(QSqlDatabase db)
{
    QString error;
    const QString site = CentralSchema::site(db, &error);
    if (site.isEmpty())
        throw CentralCommandError{CentralExit::Failure, error};
    return site;
}

// init and upgrade both run this and differ only in mode. It creates or upgrades the schema, then
// reads the site and prints one line that names the outcome. from receives the version found
// before the change, so an upgrade from version 3 prints "from version 3 to" kCurrent.
int ensure(const QString &command, const QStringList &arguments, CentralSchema::Mode mode)
{
    CommandConnection conn(ConnInfoArgument(command, arguments));
    // outcome and from start at zero and are read only after ensure has succeeded.
    CentralSchema::Outcome outcome{};
    int from = 0;
    const Status st = CentralSchema::ensure(conn.db(), mode, &outcome, &from);
    if (!st)
        throw CentralCommandError{CentralExit::Failure, QStringLiteral("%1: %2").arg(conn.describe(), st.errorString())};
    // The site is read after ensure, so a schema created just now also reports its site.
    const QString site = siteOf(conn.db());
    switch (outcome) {
    case CentralSchema::Outcome::Created:
        PrintLine(QStringLiteral("Created the central schema, version %1, site %2.").arg(QString::number(CentralSchema::kCurrent), site));
        break;
    case CentralSchema::Outcome::Upgraded:
        PrintLine(QStringLiteral("Upgraded the central schema from version %1 to %2, site %3.")
                      .arg(QString::number(from), QString::number(CentralSchema::kCurrent), site));
        break;
    case CentralSchema::Outcome::Current:
        // Prints the version that ensure reported, not kCurrent.
        PrintLine(QStringLiteral("The central schema is current, version %1, site %2.").arg(QString::number(from), site));
        break;
    }
    return CentralExit::Done;
}

// Converts the milliseconds since the epoch that the query computes from last_sync into local time
// text.
QString timeText(const QVariant &msecs)
{
    return QDateTime::fromMSecsSinceEpoch(msecs.toLongLong()).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// A negative version means there is no readable schema. The version and site line is printed
// before a too-new version ends the command with exit 1, so the version found is still shown.
int status(const QStringList &arguments)
{
    CommandConnection conn(ConnInfoArgument(QStringLiteral("status"), arguments));
    QString error;
    const int version = CentralSchema::version(conn.db(), &error);
    if (version < 0)
        throw CentralCommandError{CentralExit::Failure,
                                  QStringLiteral("%1 holds no central schema that can be read (%2)").arg(conn.describe(), error)};
    PrintLine(QStringLiteral("Schema version %1, site %2").arg(QString::number(version), siteOf(conn.db())));
    if (version > CentralSchema::kCurrent)
        throw CentralCommandError{CentralExit::Failure,
                                  QStringLiteral("schema version %1 is newer than this program knows (up to %2)")
                                      .arg(QString::number(version), QString::number(CentralSchema::kCurrent))};

    // The counts come from the rows themselves; a cursor without rows is a station that sent nothing yet.
    QSqlQuery q(conn.db());
    // The rows are read once in order, so a forward-only cursor is enough.
    q.setForwardOnly(true);
    // The FULL JOIN keeps a cursor that has no recorder rows, whose counts coalesce to 0, and
    // recorder rows that have no cursor, whose cursor columns are null. Rows are counted per
    // station and epoch, split by the deleted flag. last_sync becomes milliseconds for timeText.
    // Within a station, epochs without a last sync come first.
    if (!q.exec(QStringLiteral(
            "SELECT station_id, epoch::text, coalesce(r.kept, 0), coalesce(r.erased, 0), "
            "       to_char(c.complete_until, 'YYYY-MM-DD HH24:MI:SS'), "
            "       (extract(epoch FROM c.last_sync) * 1000)::bigint, c.clock_offset_ms "
            "FROM station_cursor c FULL JOIN "
            "     (SELECT station_id, epoch, count(*) FILTER (WHERE NOT deleted) AS kept, "
            "             count(*) FILTER (WHERE deleted) AS erased "
            "      FROM recorder GROUP BY station_id, epoch) r USING (station_id, epoch) "
            "ORDER BY station_id, c.last_sync NULLS FIRST, epoch")))
        throw CentralCommandError{CentralExit::Failure,
                                  QStringLiteral("cannot read the stations: %1").arg(q.lastError().text().trimmed())};
    // Counts printed lines, which are station and epoch pairs, not distinct stations.
    int stations = 0;
    while (q.next()) {
        ++stations;
        QStringList parts;
        parts << QStringLiteral("Station %1, epoch %2: %3 row(s)")
                     .arg(q.value(0).toString(), q.value(1).toString(), QString::number(q.value(2).toLongLong()));
        // The erased count is added only when it is above zero.
        if (const qint64 erased = q.value(3).toLongLong())
            parts.last() += QStringLiteral(" (%1 erased)").arg(erased);
        // A null here or in the next two columns means the epoch has no cursor row.
        parts << (q.isNull(4) ? QStringLiteral("nothing complete yet")
                              : QStringLiteral("complete up to %1").arg(q.value(4).toString()));
        parts << (q.isNull(5) ? QStringLiteral("never synchronised") : QStringLiteral("last sync %1").arg(timeText(q.value(5))));
        if (!q.isNull(6))
            parts << QStringLiteral("clock offset %1 ms").arg(q.value(6).toLongLong());
        PrintLine(parts.join(QStringLiteral(", ")));
    }
    // Shown only when the join returned no rows at all.
    if (stations == 0)
        PrintLine(QStringLiteral("No station has sent anything yet."));
    return CentralExit::Done;
}

} // namespace

// init and upgrade both wrap ensure and differ only in the mode they pass; status gets its
// arguments directly.
QList<CentralCommand> SchemaCommands()
{
    return {
        {QStringLiteral("init"), QStringLiteral("CONNINFO"),
         QStringLiteral("Creates the central schema in an empty database (an older one is upgraded, a current one left alone)."),
         [](const QStringList &a) { return ensure(QStringLiteral("init"), a, CentralSchema::Mode::CreateOrUpgrade); }},
        {QStringLiteral("upgrade"), QStringLiteral("CONNINFO"),
         QStringLiteral("Upgrades the central schema to this program's version."),
         [](const QStringList &a) { return ensure(QStringLiteral("upgrade"), a, CentralSchema::Mode::UpgradeOnly); }},
        {QStringLiteral("status"), QStringLiteral("CONNINFO"),
         QStringLiteral("Shows the schema version, the site and each station's epochs: rows, complete up to, last sync, clock offset."),
         status},
    };
}
