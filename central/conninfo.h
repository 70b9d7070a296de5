#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>

#include <optional>
#include <utility>

// Where the central PostgreSQL server is and how to log in: from the
// station's settings or from a libpq connection string ("host=… dbname=…" or
// "postgresql://…"), as the command-line tools take it.
struct CentralConnInfo
{
    QString host; // a name, an address, or a socket folder
    int port = 5432;
    QString database = QStringLiteral("punchkeep");
    QString user;
    QString password;
    QString service;     // a service of the service file
    QString serviceFile; // PGSERVICEFILE
    QString sslMode = QStringLiteral("prefer");
    // Further libpq keywords of a connection string, passed on as they are.
    QList<std::pair<QString, QString>> options;

    static CentralConnInfo fromSettings();
    void save() const;
    // nullopt with `error` set when the text is no connection string.
    static std::optional<CentralConnInfo> parse(const QString &conninfo, QString *error = nullptr);

    // A server is named: the station forwards and follows.
    bool isConfigured() const { return !host.isEmpty() || !service.isEmpty(); }
    // For the log and the status: everything but the password.
    QString describe() const;

    // A new QPSQL connection of that name, opened. Connecting gives up after
    // connectTimeoutSeconds, so a frozen server cannot hold the caller longer.
    // Only the thread that opens it may use it; close with QSqlDatabase::removeDatabase.
    QSqlDatabase open(const QString &connectionName, int connectTimeoutSeconds, QString *error) const;
};

// This station's name at the site: the setting, else the machine's host name.
QString CentralStationId();
// Why a station id cannot name a station at the site (empty, longer than 64
// characters, control characters); empty when it can.
QString CentralStationIdFault(const QString &id);
