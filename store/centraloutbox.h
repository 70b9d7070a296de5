#pragma once

#include "swiperow.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>

#include <optional>

// One change waiting to go to the central server.
struct OutboxEntry
{
    qint64 id = 0;
    int op = 0; // CentralOutbox::Op
    qint64 seq = 0;
    std::optional<SwipeRow> row; // the row as it is now; none when it is gone
};

// The attendance file's outbox towards the central server: the changes of
// table recorder in the order they were made, noted by triggers in the
// change's own transaction while forwarding is on. Works on the caller's
// connection, so the forwarder uses it on its own thread with its own one.
// Every query is read to its end, so no read snapshot is left open to make
// the door's next write fail; every write takes the file's write lock first,
// in a transaction of its own, so none is called inside one of the caller's.
class CentralOutbox
{
public:
    enum Op { Insert = 1, Update = 2, Delete = 3 };

    explicit CentralOutbox(QSqlDatabase att) : m_db(std::move(att)) {}

    // The file's epoch: made once per file (a new one after a format or a copy
    // from the blank file), so its SEQs never meet another history's centrally.
    // Empty on failure.
    QString epoch();

    // Off on failure, with errorString() set.
    bool forwarding();
    // Turning on notes every row already stored as an insert, in SEQ order, in
    // the same transaction as the flag, so the earlier history goes up too.
    // Turning off forgets what waits.
    bool setForwarding(bool on);

    // Entries not yet taken by the server; -1 on failure.
    qint64 waiting();
    // Up to `limit` entries after `afterId`, oldest first; empty on failure too
    // (errorString() tells them apart).
    QList<OutboxEntry> next(qint64 afterId, int limit);
    // Forgets the entries up to `id`, once the server has them.
    bool discardUpTo(qint64 id);
    // The newest entry's id, 0 when none waits; -1 on failure.
    qint64 lastId();
    // The highest id ever given to an entry of this file, taken or not; -1 on failure.
    qint64 highestId();
    // A new epoch for the file, whatever it had: what waits goes up under it.
    // For a file put back from an older copy, whose SEQs the server has seen
    // already under the old epoch with other rows.
    QString renewEpoch();

    // The reason of the last call's failure; empty after a success.
    const QString &errorString() const { return m_error; }

private:
    bool begin();
    bool commit();
    bool fail(const QString &reason, bool rollback);
    std::optional<qint64> singleValue(const QString &sql);

    QSqlDatabase m_db;
    QString m_error;
};
