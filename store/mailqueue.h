#pragma once

#include <QSqlDatabase>
#include <QString>

#include <optional>

// One queued mail of table emails.
struct QueuedMail
{
    qint64 seq = 0;
    QString title;
    QString message; // lines separated by CR LF
    QString attachment;
};

// Table emails of sysdat.mdb, oldest first.
class MailQueue
{
public:
    explicit MailQueue(QSqlDatabase db) : m_db(std::move(db)) {}

    bool append(const QString &title, const QString &message, const QString &attachment);
    std::optional<QueuedMail> oldest() const;
    bool remove(qint64 seq);
    // Deletes the row only while it still holds this mail, so a row number taken
    // before the table was replaced never deletes another mail.
    bool remove(const QueuedMail &mail);
    qint64 count() const;

    const QString &errorString() const { return m_error; }

private:
    QSqlDatabase m_db;
    mutable QString m_error;
};
