#include "recordertable.h"

#include "timetext.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {
const QString kColumns = QStringLiteral("SEQ, SYSTIME, SITE, MAKER, CARDNO, MODE, READER, LOCK");

SwipeRow rowOf(const QSqlQuery &q)
{
    return RecorderTable::fromColumns(q.value(0).toLongLong(), q.value(1).toString(), q.value(2),
                                      q.value(3).toInt(), q.value(4).toInt(), q.value(5).toInt(),
                                      q.value(6).toInt(), q.value(7).toInt());
}
} // namespace

SwipeRow RecorderTable::fromColumns(qint64 seq, const QString &time, const QVariant &site, int maker,
                                    int cardNo, int mode, int reader, int lock)
{
    SwipeRow r;
    r.seq = seq;
    r.time = FromDbTime(time);
    if (!site.isNull())
        r.site = site.toInt();
    r.maker = maker;
    r.cardNo = cardNo;
    r.mode = mode;
    r.reader = reader;
    r.lock = lock;
    return r;
}

qint64 RecorderTable::count() const
{
    QSqlQuery q(m_db);
    if (q.exec(QStringLiteral("SELECT RECORDS FROM recorder_count WHERE ID = 1")) && q.next())
        return q.value(0).toLongLong();
    // A file opened read-only may not have been upgraded to keep the counter yet.
    if (!q.exec(QStringLiteral("SELECT count(*) FROM recorder")) || !q.next()) {
        m_error = q.lastError().text();
        return 0;
    }
    return q.value(0).toLongLong();
}

std::optional<SwipeRow> RecorderTable::newest() const
{
    QSqlQuery q(m_db);
    if (!q.exec(QStringLiteral("SELECT %1 FROM recorder ORDER BY SYSTIME DESC, SEQ DESC LIMIT 1").arg(kColumns))) {
        m_error = q.lastError().text();
        return std::nullopt;
    }
    if (!q.next())
        return std::nullopt;
    return rowOf(q);
}

std::optional<SwipeRow> RecorderTable::bySeq(qint64 seq) const
{
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("SELECT %1 FROM recorder WHERE SEQ = ?").arg(kColumns));
    q.addBindValue(seq);
    if (!q.exec()) {
        m_error = q.lastError().text();
        return std::nullopt;
    }
    if (!q.next())
        return std::nullopt;
    return rowOf(q);
}

std::optional<qint64> RecorderTable::append(const SwipeRow &row)
{
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("INSERT INTO recorder (SYSTIME, SITE, MAKER, CARDNO, MODE, READER, LOCK) "
                             "VALUES (?, ?, ?, ?, ?, ?, ?)"));
    q.addBindValue(ToDbTime(row.time));
    q.addBindValue(row.site ? QVariant(*row.site) : QVariant(QMetaType(QMetaType::Int)));
    q.addBindValue(row.maker);
    q.addBindValue(row.cardNo);
    q.addBindValue(row.mode);
    q.addBindValue(row.reader);
    q.addBindValue(row.lock);
    if (!q.exec()) {
        m_error = q.lastError().text();
        return std::nullopt;
    }
    return q.lastInsertId().toLongLong();
}

bool RecorderTable::setLock(qint64 seq, int lock)
{
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("UPDATE recorder SET LOCK = ? WHERE SEQ = ?"));
    q.addBindValue(lock);
    q.addBindValue(seq);
    if (!q.exec()) {
        m_error = q.lastError().text();
        return false;
    }
    return q.numRowsAffected() == 1;
}

bool RecorderTable::remove(qint64 seq)
{
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("DELETE FROM recorder WHERE SEQ = ?"));
    q.addBindValue(seq);
    if (!q.exec()) {
        m_error = q.lastError().text();
        return false;
    }
    return q.numRowsAffected() == 1;
}
