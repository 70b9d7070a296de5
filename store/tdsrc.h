#pragma once

#include "databasefile.h"
#include "status.h"

#include <QSqlDatabase>
#include <QString>

// The data module: the attendance connection (attend.mdb) and the system
// connection (sysdat.mdb) of one program folder. Only the GUI thread uses it.
class Tdsrc
{
public:
    explicit Tdsrc(const QString &programFolder);
    ~Tdsrc();
    Tdsrc(const Tdsrc &) = delete;
    Tdsrc &operator=(const Tdsrc &) = delete;

    // Connects both files, creating a missing one from its blank copy. A file
    // that is no database, or whose tables do not match, fails and is left alone.
    // Both files (and their -wal and -shm) are made private to the user first.
    Status open();
    void close();
    bool isOpen() const;

    QSqlDatabase att() const;
    QSqlDatabase src() const;

    // Folder of the database files, with a trailing separator.
    const QString &programFolder() const { return m_folder; }
    QString photosFolder() const { return m_folder + QStringLiteral("photos"); }
    QString filePath(const QString &fileName) const { return m_folder + fileName; }

private:
    QString m_folder;
    QString m_attName;
    QString m_srcName;
};

// Opens one database file on a named connection with the station's pragmas and
// checks that it holds the tables of its kind. Opened for writing, the file is
// brought to the current schema and its record count checked. Shared by tools
// that read the files.
Status OpenStationDatabase(const QString &connectionName, const QString &path, DatabaseFile::Kind kind,
                           bool readOnly = false);
