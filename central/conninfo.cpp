/*
 * Turns the station's settings or a libpq connection string into a CentralConnInfo, stores it
 * back, and opens a QPSQL connection from it. parse() lets libpq read the text and keeps the
 * keywords it knows as fields, with the rest as options. open() builds QPSQL's option string,
 * quotes every value, and holds a process-wide mutex while the service file path is set in the
 * environment. It also judges the station id that names this station at the site.
 */
#include "conninfo.h"

#include "settingvalues.h"

#include <QMutex>
#include <QSqlError>
#include <QSysInfo>

#include <libpq-fe.h>

namespace {

// A value as libpq reads it in a keyword=value list: quoted, with \ and ' escaped.
QString quoted(const QString &value)
{
    // Backslashes are doubled first, so the backslash added before a quote is not doubled again:
    // O'Brien\x becomes 'O\'Brien\\x'.
    QString text = value;
    text.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    text.replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

// PGSERVICEFILE is read from the environment when libpq connects; connections
// are opened on several threads, so its setting is kept with the connecting.
QMutex s_serviceFileMutex;

} // namespace

CentralConnInfo CentralConnInfo::fromSettings()
{
    // Every text setting but the password is trimmed; the password is kept as entered.
    CentralConnInfo info;
    info.host = Setting::CentralHost.get().trimmed();
    info.port = Setting::CentralPort.get();
    info.database = Setting::CentralDatabase.get().trimmed();
    info.user = Setting::CentralUser.get().trimmed();
    info.password = Setting::CentralPassword.get();
    info.service = Setting::CentralService.get().trimmed();
    info.serviceFile = Setting::CentralServiceFile.get().trimmed();
    info.sslMode = Setting::CentralSslMode.get().trimmed();
    return info;
}

void CentralConnInfo::save() const
{
    // Values are stored as they stand, without the trimming fromSettings applies.
    Setting::CentralHost.set(host);
    Setting::CentralPort.set(port);
    Setting::CentralDatabase.set(database);
    Setting::CentralUser.set(user);
    Setting::CentralPassword.set(password);
    Setting::CentralService.set(service);
    Setting::CentralServiceFile.set(serviceFile);
    Setting::CentralSslMode.set(sslMode);
}

std::optional<CentralConnInfo> CentralConnInfo::parse(const QString &conninfo, QString *error)
{
    char *message = nullptr;
    PQconninfoOption *parsed = PQconninfoParse(conninfo.toUtf8().constData(), &message);
    if (!parsed) {
        if (error)
            *error = message ? QString::fromUtf8(message).trimmed() : QStringLiteral("out of memory");
        // `message` may be null here; PQfreemem of null does nothing.
        PQfreemem(message);
        return std::nullopt;
    }
    CentralConnInfo info;
    // libpq's own defaults (the environment, the socket folder) apply to what the text leaves out.
    info.database.clear();
    info.sslMode.clear();
    bool portOk = true;
    // libpq's option array ends with an entry whose keyword is null; a null value means the
    // keyword was not in the text.
    for (PQconninfoOption *o = parsed; o->keyword; ++o) {
        if (!o->val)
            continue;
        const QString key = QString::fromUtf8(o->keyword);
        const QString value = QString::fromUtf8(o->val);
        // host and hostaddr both fill `host`.
        if (key == QLatin1String("host") || key == QLatin1String("hostaddr"))
            info.host = value;
        else if (key == QLatin1String("port"))
            info.port = value.toInt(&portOk);
        else if (key == QLatin1String("dbname"))
            info.database = value;
        else if (key == QLatin1String("user"))
            info.user = value;
        else if (key == QLatin1String("password"))
            info.password = value;
        else if (key == QLatin1String("service"))
            info.service = value;
        else if (key == QLatin1String("sslmode"))
            info.sslMode = value;
        else
            info.options.append({key, value});
    }
    PQconninfoFree(parsed);
    if (!portOk) {
        if (error)
            *error = QStringLiteral("the port is no number");
        return std::nullopt;
    }
    // With neither a host nor a service, PGHOST is taken; if that is unset too, the local socket
    // folder is used, so the result counts as configured.
    if (info.host.isEmpty() && info.service.isEmpty())
        info.host = QString::fromLocal8Bit(qgetenv("PGHOST"));
    if (info.host.isEmpty() && info.service.isEmpty())
        info.host = QStringLiteral("/var/run/postgresql");
    return info;
}

QString CentralConnInfo::describe() const
{
    // For service "main", host db1, port 5432, database d and user u this gives "service main,
    // db1:5432, database d, user u"; the port appears only with a host.
    QStringList parts;
    if (!service.isEmpty())
        parts << QStringLiteral("service %1").arg(service);
    if (!host.isEmpty())
        parts << QStringLiteral("%1:%2").arg(host).arg(port);
    if (!database.isEmpty())
        parts << QStringLiteral("database %1").arg(database);
    if (!user.isEmpty())
        parts << QStringLiteral("user %1").arg(user);
    return parts.join(QStringLiteral(", "));
}

QSqlDatabase CentralConnInfo::open(const QString &connectionName, int connectTimeoutSeconds, QString *error) const
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connectionName);
    // The handle is invalid when Qt's PostgreSQL driver plugin cannot be loaded; the unopened
    // handle is returned.
    if (!db.isValid()) {
        if (error)
            *error = QStringLiteral("the PostgreSQL driver of Qt is not installed (package libqt6sql6-psql)");
        return db;
    }
    // Empty fields and a port of 0 or less are left unset, so libpq's defaults or the service file
    // fill them.
    if (!host.isEmpty())
        db.setHostName(host);
    if (port > 0)
        db.setPort(port);
    if (!database.isEmpty())
        db.setDatabaseName(database);
    if (!user.isEmpty())
        db.setUserName(user);
    if (!password.isEmpty())
        db.setPassword(password);
    // QPSQL joins its options with ';' in place of blanks; every value is quoted.
    QStringList opts;
    // Timeouts below 2 are raised to 2: a request for 0 seconds becomes connect_timeout=2.
    opts << QStringLiteral("connect_timeout=%1").arg(qMax(2, connectTimeoutSeconds));
    opts << QStringLiteral("application_name=punchkeep");
    if (!service.isEmpty())
        opts << QStringLiteral("service=") + quoted(service);
    if (!sslMode.isEmpty())
        opts << QStringLiteral("sslmode=") + quoted(sslMode);
    // connect_timeout and application_name from a connection string are dropped so the values set
    // above are the only ones.
    for (const auto &[key, value] : options)
        if (key != QLatin1String("connect_timeout") && key != QLatin1String("application_name"))
            opts << key + QLatin1Char('=') + quoted(value);
    db.setConnectOptions(opts.join(QLatin1Char(';')));

    bool opened = false;
    {
        QMutexLocker lock(&s_serviceFileMutex);
        // qgetenv gives a null array when the variable is unset, which tells "unset" apart from
        // "set to empty" when it is put back.
        const QByteArray before = qgetenv("PGSERVICEFILE");
        if (!serviceFile.isEmpty())
            qputenv("PGSERVICEFILE", serviceFile.toLocal8Bit());
        opened = db.open();
        if (!serviceFile.isEmpty()) {
            if (before.isNull())
                qunsetenv("PGSERVICEFILE");
            else
                qputenv("PGSERVICEFILE", before);
        }
    }
    // The server's own text is preferred; when it is blank, Qt's combined error text is used.
    if (!opened && error)
        *error = db.lastError().databaseText().trimmed().isEmpty() ? db.lastError().text()
                                                                    : db.lastError().databaseText().trimmed();
    return db;
}

QString CentralStationId()
{
    const QString id = Setting::CentralStationId.get().trimmed();
    // A blank or all-space setting falls back to the machine's host name.
    return id.isEmpty() ? QSysInfo::machineHostName() : id;
}

QString CentralStationIdFault(const QString &id)
{
    if (id.trimmed().isEmpty())
        return QStringLiteral("the station id is empty");
    if (id.size() > 64)
        return QStringLiteral("the station id is longer than 64 characters");
    // Checks each character for a control or format category, so characters such as a tab or a
    // zero-width joiner are refused.
    for (const QChar c : id)
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            return QStringLiteral("the station id holds a control character");
    return QString();
}
