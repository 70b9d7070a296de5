#pragma once

#include "databasefile.h"
#include "status.h"
#include "tdsrc.h"

#include <QSqlDatabase>
#include <QString>

// A worker thread's own connection to one of the station's files, opened when
// first needed and again after a failure, closed on that thread.
class WorkerDatabase
{
public:
    WorkerDatabase(QString connectionName, QString path, DatabaseFile::Kind kind)
        : m_name(std::move(connectionName)), m_path(std::move(path)), m_kind(kind)
    {
    }
    ~WorkerDatabase() { close(); }
    WorkerDatabase(const WorkerDatabase &) = delete;
    WorkerDatabase &operator=(const WorkerDatabase &) = delete;

    Status open()
    {
        if (QSqlDatabase::contains(m_name) && QSqlDatabase::database(m_name, false).isOpen())
            return Status::success();
        const Status st = OpenStationDatabase(m_name, m_path, m_kind);
        if (!st)
            QSqlDatabase::removeDatabase(m_name);
        return st;
    }
    QSqlDatabase db() const { return QSqlDatabase::database(m_name, false); }
    void close()
    {
        if (!QSqlDatabase::contains(m_name))
            return;
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }

private:
    QString m_name;
    QString m_path;
    DatabaseFile::Kind m_kind;
};
