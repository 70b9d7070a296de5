#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>

// One row of table reader: the configuration of one serial port's reader.
struct ReaderRow
{
    int port = 0; // 1..8
    bool enabled = false;
    QString desc;
    int mode = 0;       // 0 CLOCK, 1 IN, 2 OUT
    int outPort = 0;    // lock port of a granted card, 0 none
    int bypassPort = 0; // lock port of the bypass switch, 0 none
    int lockTime = 1;   // seconds
    bool antiPassback = false;
    int model = 0; // 0 PL series, 1 ZT series
    bool capture = false;
    int motion = -1; // -1 none, 0 one shot per press, N a shot every N seconds
    QString device;  // empty: the port's default device

    // The serial device this port opens: DEVICE, or /dev/ttyS<port-1>.
    QString devicePath() const;

    bool operator==(const ReaderRow &) const = default;
};

// Table reader of sysdat.mdb.
class ReaderTable
{
public:
    explicit ReaderTable(QSqlDatabase db) : m_db(std::move(db)) {}

    // Every row, in port order; an empty list with errorString() on failure.
    QList<ReaderRow> all() const;
    bool save(const ReaderRow &row);
    bool setEnabled(int port, bool enabled);

    const QString &errorString() const { return m_error; }

private:
    QSqlDatabase m_db;
    mutable QString m_error;
};
