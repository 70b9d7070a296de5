/*
 * Reads and writes rows of the staffs table over the connection given at construction, one
 * prepared statement per call. Every failing call stores the driver's message in m_error and
 * returns an empty result or false; successful calls leave m_error as it was. Names leave SQLite
 * cut by ShownNameColumn, while save writes whatever BoundText gives for the name.
 */
#include "stafftable.h"

#include "boundtext.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

// Returns nullopt both when the query fails, with m_error set, and when no row has the card.
std::optional<StaffRow> StaffTable::findByCard(int cardNo) const
{
    QSqlQuery q(m_db);
    // Column positions read below: 0 SEQ, 1 CARDNO, 2 the cut name, 3 to 10 COM1 to COM8, 11
    // PHOTO, 12 TIMEGRP, 13 OFFLINE.
    q.prepare(QStringLiteral("SELECT SEQ, CARDNO, ") + ShownNameColumn()
              + QStringLiteral(", COM1, COM2, COM3, COM4, COM5, COM6, COM7, COM8, PHOTO, TIMEGRP, OFFLINE "
                               "FROM staffs WHERE CARDNO = ?"));
    q.addBindValue(cardNo);
    if (!q.exec()) {
        m_error = q.lastError().text();
        return std::nullopt;
    }
    if (!q.next())
        return std::nullopt;
    StaffRow r;
    r.seq = q.value(0).toLongLong();
    r.cardNo = q.value(1).toInt();
    r.name = q.value(2).toString();
    // COM1 lands in rights[0], so mayPass(1) reads COM1.
    for (int i = 0; i < 8; ++i)
        r.rights[i] = q.value(3 + i).toInt() != 0;
    r.photo = q.value(11).toByteArray();
    r.timeGroup = q.value(12).toInt();
    r.offline = q.value(13).toInt() != 0;
    return r;
}

bool StaffTable::save(const StaffRow &r)
{
    QSqlQuery q(m_db);
    // SEQ is not written, so an update keeps the row's sequence number. The ON CONFLICT clause
    // needs a unique constraint on CARDNO in the file; without one SQLite refuses the statement.
    q.prepare(QStringLiteral(
        "INSERT INTO staffs (CARDNO, NAME, COM1, COM2, COM3, COM4, COM5, COM6, COM7, COM8, PHOTO, TIMEGRP, OFFLINE) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
        "ON CONFLICT (CARDNO) DO UPDATE SET NAME = excluded.NAME, COM1 = excluded.COM1, COM2 = excluded.COM2, "
        "COM3 = excluded.COM3, COM4 = excluded.COM4, COM5 = excluded.COM5, COM6 = excluded.COM6, "
        "COM7 = excluded.COM7, COM8 = excluded.COM8, PHOTO = excluded.PHOTO, TIMEGRP = excluded.TIMEGRP, "
        "OFFLINE = excluded.OFFLINE"));
    // Values are bound in the order of the column list: card, name, eight rights, photo, time
    // group, offline.
    q.addBindValue(r.cardNo);
    q.addBindValue(BoundText(r.name));
    for (bool right : r.rights)
        q.addBindValue(right ? 1 : 0);
    // An empty photo is bound as a null QByteArray variant, which stores NULL rather than a
    // zero-length blob.
    q.addBindValue(r.photo.isEmpty() ? QVariant(QMetaType(QMetaType::QByteArray)) : QVariant(r.photo));
    q.addBindValue(r.timeGroup);
    q.addBindValue(r.offline ? 1 : 0);
    if (!q.exec()) {
        m_error = q.lastError().text();
        return false;
    }
    return true;
}

// Deleting a card with no row still succeeds, since the statement simply matches nothing.
bool StaffTable::remove(int cardNo)
{
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("DELETE FROM staffs WHERE CARDNO = ?"));
    q.addBindValue(cardNo);
    if (!q.exec()) {
        m_error = q.lastError().text();
        return false;
    }
    return true;
}

bool StaffTable::removeAll()
{
    QSqlQuery q(m_db);
    if (!q.exec(QStringLiteral("DELETE FROM staffs"))) {
        m_error = q.lastError().text();
        return false;
    }
    return true;
}

QList<std::pair<int, QString>> StaffTable::names() const
{
    QList<std::pair<int, QString>> out;
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    // Sorting uses the full stored NAME, not the cut text that is returned, so two names alike in
    // their first 28 characters keep the order of their full text.
    if (!q.exec(QStringLiteral("SELECT CARDNO, ") + ShownNameColumn() + QStringLiteral(" FROM staffs ORDER BY NAME"))) {
        m_error = q.lastError().text();
        return out;
    }
    while (q.next())
        out.append({q.value(0).toInt(), q.value(1).toString()});
    return out;
}

// Unlike names(), card numbers are read with toLongLong.
QList<std::pair<qint64, QString>> StaffTable::offlineNames(bool member) const
{
    QList<std::pair<qint64, QString>> out;
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT CARDNO, ") + ShownNameColumn()
              + QStringLiteral(" FROM staffs WHERE OFFLINE = ? ORDER BY NAME"));
    q.addBindValue(member ? 1 : 0);
    if (!q.exec()) {
        m_error = q.lastError().text();
        return out;
    }
    while (q.next())
        out.append({q.value(0).toLongLong(), q.value(1).toString()});
    return out;
}

// An unknown card is not an error: the update matches no row and true is returned.
bool StaffTable::setOffline(qint64 cardNo, bool member)
{
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("UPDATE staffs SET OFFLINE = ? WHERE CARDNO = ?"));
    q.addBindValue(member ? 1 : 0);
    q.addBindValue(cardNo);
    if (!q.exec()) {
        m_error = q.lastError().text();
        return false;
    }
    return true;
}
