/*
 * Reads and writes one card's STATE in table apb through the connection given at construction; a
 * failed query leaves its text in m_error, and neither call opens a transaction.
 */
#include "apbtable.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

std::optional<int> ApbTable::state(int cardNo) const
{
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("SELECT STATE FROM apb WHERE CARDNO = ?"));
    q.addBindValue(cardNo);
    if (!q.exec()) {
        m_error = q.lastError().text();
        return std::nullopt;
    }
    // A card without a row also gives nullopt.
    if (!q.next())
        return std::nullopt;
    return q.value(0).toInt();
}

bool ApbTable::setState(int cardNo, int mode)
{
    QSqlQuery q(m_db);
    // One statement adds the card's row or replaces its STATE, so first and later passages take
    // the same path.
    q.prepare(QStringLiteral("INSERT INTO apb (CARDNO, STATE) VALUES (?, ?) "
                             "ON CONFLICT (CARDNO) DO UPDATE SET STATE = excluded.STATE"));
    q.addBindValue(cardNo);
    q.addBindValue(mode);
    if (!q.exec()) {
        m_error = q.lastError().text();
        return false;
    }
    return true;
}
