/*
 * Tests a central server for the connection dialog. ProbeCentralServer runs one call through
 * RunCentralCall within the deadline, reading the server's version, the schema's version when the
 * schema table exists, and the clock offset into a CentralProbe, whose summary() turns it into the
 * text shown.
 */
#include "centralprobe.h"

#include "centralstatus.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <memory>

namespace {

bool run(QSqlQuery &q, const QString &sql, QString *error)
{
    // On failure the error text is set, and the caller returns false so the whole call reports it.
    if (q.exec(sql))
        return true;
    *error = CentralErrorText(q.lastError());
    return false;
}

} // namespace

QString CentralProbe::summary() const
{
    QString text = QStringLiteral("Connected: PostgreSQL ") + serverVersion + QStringLiteral(", ")
                   + (schemaVersion ? QStringLiteral("schema version %1").arg(*schemaVersion)
                                    : QStringLiteral("no Punchkeep schema yet"))
                   + QStringLiteral(".\nClock offset: %1 s").arg(QString::number(double(clockOffsetMs) / 1000.0, 'f', 3));
    CentralStatus status;
    status.clockOffsetMs = clockOffsetMs;
    // The threshold comes from CentralStatus::clockWarning, so the dialog warns exactly where the
    // running link would.
    if (status.clockWarning())
        text += QStringLiteral(" (more than %1 s: set this PC's clock or the server's)")
                    .arg(CentralStatus::ClockWarningMs / 1000);
    return text + QLatin1Char('.');
}

CentralReply ProbeCentralServer(const CentralConnInfo &server, int deadlineMs, CentralProbe *probe)
{
    // Filled through the pointer the lambda captures and copied out only when the whole call
    // succeeded, so a failed probe leaves *probe unchanged.
    auto found = std::make_shared<CentralProbe>();
    const CentralReply reply = RunCentralCall(server, deadlineMs, false, [found](QSqlDatabase &db, QString *error) {
        QSqlQuery q(db);
        if (!run(q, QStringLiteral("SELECT current_setting('server_version'), "
                                   "to_regclass('punchkeep_schema') IS NOT NULL"),
                 error) ||
            !q.next())
            return false;
        found->serverVersion = q.value(0).toString();
        // to_regclass yields null when no relation of that name is visible, so false means the
        // schema table is missing.
        const bool hasSchema = q.value(1).toBool();
        q.finish();
        if (hasSchema) {
            if (!run(q, QStringLiteral("SELECT version FROM punchkeep_schema WHERE id = 1"), error))
                return false;
            // With no row, schemaVersion stays empty and is shown like a missing schema.
            if (q.next())
                found->schemaVersion = q.value(0).toInt();
            q.finish();
        }
        // The server's clock against the middle of the round trip that read it.
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        if (!run(q, QStringLiteral("SELECT (extract(epoch FROM clock_timestamp()) * 1000)::bigint"), error) || !q.next())
            return false;
        const qint64 after = QDateTime::currentMSecsSinceEpoch();
        // The midpoint stands for the moment the server read its clock: before 1000, after 1200
        // and a server reading of 1500 give an offset of 1500 - 1100 = 400 ms.
        found->clockOffsetMs = q.value(0).toLongLong() - (before + after) / 2;
        return true;
    });
    if (reply.ok() && probe)
        *probe = *found;
    return reply;
}
