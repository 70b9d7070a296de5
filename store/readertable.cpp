/*
 * Reads and writes table reader, one row per serial port, and maps its columns to ReaderRow fields
 * by position. A failing statement leaves the database's error text in m_error.
 */
#include "readertable.h"

#include "boundtext.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

QString ReaderRow::devicePath() const
{
    // Port 1 maps to /dev/ttyS0 and port 8 to /dev/ttyS7.
    return device.isEmpty() ? QStringLiteral("/dev/ttyS%1").arg(port - 1) : device;
}

QList<ReaderRow> ReaderTable::all() const
{
    QList<ReaderRow> rows;
    QSqlQuery q(m_db);
    if (!q.exec(QStringLiteral("SELECT PORTNO, ENABLE, DESC, MODE, OUTPORT, BPPORT, LOCKTIME, APB, MODEL, "
                               "CAPTURE, MOTION, DEVICE FROM reader ORDER BY PORTNO"))) {
        m_error = q.lastError().text();
        return rows;
    }
    while (q.next()) {
        ReaderRow r;
        // The column indices follow the order of the SELECT list, so adding a column means
        // changing both.
        r.port = q.value(0).toInt();
        r.enabled = q.value(1).toInt() != 0;
        r.desc = q.value(2).toString();
        r.mode = q.value(3).toInt();
        r.outPort = q.value(4).toInt();
        r.bypassPort = q.value(5).toInt();
        r.lockTime = q.value(6).toInt();
        r.antiPassback = q.value(7).toInt() != 0;
        r.model = q.value(8).toInt();
        r.capture = q.value(9).toInt() != 0;
        r.motion = q.value(10).toInt();
        r.device = q.value(11).toString();
        rows.append(r);
    }
    return rows;
}

bool ReaderTable::save(const ReaderRow &r)
{
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("UPDATE reader SET ENABLE = ?, DESC = ?, MODE = ?, OUTPORT = ?, BPPORT = ?, "
                             "LOCKTIME = ?, APB = ?, MODEL = ?, CAPTURE = ?, MOTION = ?, DEVICE = ? "
                             "WHERE PORTNO = ?"));
    // The bind order must match the placeholders, with PORTNO last for the WHERE clause; booleans
    // are stored as 0 or 1.
    q.addBindValue(r.enabled ? 1 : 0);
    q.addBindValue(BoundText(r.desc));
    q.addBindValue(r.mode);
    q.addBindValue(r.outPort);
    q.addBindValue(r.bypassPort);
    q.addBindValue(r.lockTime);
    q.addBindValue(r.antiPassback ? 1 : 0);
    q.addBindValue(r.model);
    q.addBindValue(r.capture ? 1 : 0);
    q.addBindValue(r.motion);
    q.addBindValue(BoundText(r.device));
    q.addBindValue(r.port);
    if (!q.exec()) {
        m_error = q.lastError().text();
        return false;
    }
    // A port with no row returns false without setting errorString.
    return q.numRowsAffected() == 1;
}

bool ReaderTable::setEnabled(int port, bool enabled)
{
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("UPDATE reader SET ENABLE = ? WHERE PORTNO = ?"));
    q.addBindValue(enabled ? 1 : 0);
    q.addBindValue(port);
    if (!q.exec()) {
        m_error = q.lastError().text();
        return false;
    }
    // Unlike save, this returns true even when no row has that port.
    return true;
}
