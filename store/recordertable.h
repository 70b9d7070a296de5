#pragma once

#include "swiperow.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

#include <optional>

// Table recorder of attend.mdb.
class RecorderTable
{
public:
    explicit RecorderTable(QSqlDatabase db) : m_db(std::move(db)) {}

    // The number of rows, from the counter the database keeps beside the table.
    qint64 count() const;
    std::optional<SwipeRow> newest() const;
    std::optional<SwipeRow> bySeq(qint64 seq) const;
    // Appends a row and returns its SEQ, or nullopt with errorString() set.
    std::optional<qint64> append(const SwipeRow &row);
    bool setLock(qint64 seq, int lock);
    bool remove(qint64 seq);
    // Deletes every row, or those stored before `limit` (a SYSTIME text), and
    // returns how many; nullopt with errorString() set, the table untouched.
    // While forwarding to a central server, rows still waiting in the outbox
    // are kept (`kept` says how many) and the deletions are noted in it.
    std::optional<qint64> removeBefore(const QString &limit = QString(), qint64 *kept = nullptr);

    const QString &errorString() const { return m_error; }

    static SwipeRow fromColumns(qint64 seq, const QString &time, const QVariant &site, int maker,
                                int cardNo, int mode, int reader, int lock);

private:
    QSqlQuery *prepared(std::optional<QSqlQuery> &slot, const QString &sql);

    QSqlDatabase m_db;
    mutable QString m_error;
    // Compiled once per table object: the triggers on the table make compiling
    // an insert cost more than running it, so the door keeps one object open.
    std::optional<QSqlQuery> m_append;
    std::optional<QSqlQuery> m_setLock;
};
