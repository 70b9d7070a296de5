/*
 * Copies the central server's history into a folder and turns the outcome into an exit code and a
 * message. It parses the connection string, opens a named connection, and lets CentralHistory copy
 * the chosen stations. It then closes and removes the connection, and prints how complete each
 * known station is. An unreadable string or an unknown station gives 2, a server that cannot be
 * reached or read gives 1.
 */
#include "centralcopy.h"

#include "centralhistory.h"
#include "conninfo.h"

#include <QCoreApplication>

#include <cstdio>

namespace {
// Connection timeout in seconds, passed to open.
constexpr int kConnectSeconds = 10;
const QString kConnectionName = QStringLiteral("report-central");
} // namespace

CentralCopyResult CopyCentralHistory(const QString &conninfo, const QStringList &stations, const QString &folder)
{
    QString error;
    const std::optional<CentralConnInfo> info = CentralConnInfo::parse(conninfo, &error);
    if (!info)
        return {2, QStringLiteral("--central: '%1' is no connection string: %2").arg(conninfo, error)};
    CentralCopyResult result;
    std::optional<CentralHistoryCopy> copy;
    {
        // The handle lives only in this block, so no QSqlDatabase still refers to the connection
        // when removeDatabase runs below.
        QSqlDatabase db = info->open(kConnectionName, kConnectSeconds, &error);
        if (db.isOpen()) {
            CentralHistory history(db, stations);
            copy = history.copyInto(QCoreApplication::applicationDirPath(), folder);
            if (!copy)
                result = {1, QStringLiteral("%1: %2").arg(info->describe(), history.errorString())};
            db.close();
        } else {
            result = {1, QStringLiteral("cannot connect to %1: %2").arg(info->describe(), error)};
        }
    }
    QSqlDatabase::removeDatabase(kConnectionName);
    // With no copy, result already holds exit code 1 and its reason.
    if (!copy)
        return result;

    QStringList unknown;
    // Every station is checked, and the unknown ones are gathered so that one message names them
    // all.
    for (const StationCompleteness &station : copy->stations) {
        if (!station.known)
            unknown << station.stationId;
        else
            std::fprintf(stderr, "%s\n", qPrintable(station.describe()));
    }
    if (!unknown.isEmpty())
        return {2, QStringLiteral("--stations: the server knows no station %1").arg(unknown.join(QStringLiteral(", ")))};
    return {};
}
