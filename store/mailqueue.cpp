/*
 * Keeps outgoing mails in table emails as a queue ordered by SEQ: append() adds at the end,
 * oldest() gives the head, and remove() takes a row away by SEQ alone or only while its texts also
 * match. Texts pass through BoundText, so a null QString is stored as empty text. Each failed
 * query leaves its text in m_error.
 */
#include "mailqueue.h"

#include "boundtext.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

bool MailQueue::append(const QString &title, const QString &message, const QString &attachment)
{
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("INSERT INTO emails (TITLE, MSG, ATTACH) VALUES (?, ?, ?)"));
    q.addBindValue(BoundText(title));
    q.addBindValue(BoundText(message));
    q.addBindValue(BoundText(attachment));
    if (!q.exec()) {
        m_error = q.lastError().text();
        return false;
    }
    return true;
}

std::optional<QueuedMail> MailQueue::oldest() const
{
    QSqlQuery q(m_db);
    if (!q.exec(QStringLiteral("SELECT SEQ, TITLE, MSG, ATTACH FROM emails ORDER BY SEQ LIMIT 1"))) {
        m_error = q.lastError().text();
        return std::nullopt;
    }
    // An empty queue also gives nullopt.
    if (!q.next())
        return std::nullopt;
    return QueuedMail{q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString()};
}

bool MailQueue::remove(qint64 seq)
{
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("DELETE FROM emails WHERE SEQ = ?"));
    q.addBindValue(seq);
    if (!q.exec()) {
        m_error = q.lastError().text();
        return false;
    }
    return true;
}

bool MailQueue::remove(const QueuedMail &mail)
{
    QSqlQuery q(m_db);
    // Deletes only while the row still holds the texts it had when read, so a row changed since
    // then is kept. Matching nothing is not an error and still returns true.
    q.prepare(QStringLiteral("DELETE FROM emails WHERE SEQ = ? AND TITLE = ? AND MSG = ? AND ATTACH = ?"));
    q.addBindValue(mail.seq);
    q.addBindValue(BoundText(mail.title));
    q.addBindValue(BoundText(mail.message));
    q.addBindValue(BoundText(mail.attachment));
    if (!q.exec()) {
        m_error = q.lastError().text();
        return false;
    }
    return true;
}

qint64 MailQueue::count() const
{
    QSqlQuery q(m_db);
    // Gives 0 on failure too, the same as an empty queue.
    if (!q.exec(QStringLiteral("SELECT count(*) FROM emails")) || !q.next()) {
        m_error = q.lastError().text();
        return 0;
    }
    return q.value(0).toLongLong();
}
