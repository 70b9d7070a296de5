#pragma once

#include "conninfo.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>

// How a call to the central server ended, and the words for the operator.
struct CentralReply
{
    enum class Outcome {
        Done,
        Unreachable, // no connection, or no answer before the change was sent to be committed: nothing changed
        Refused,     // the server answered with an error: nothing changed
        Unconfirmed, // the answer to COMMIT never came: the change may or may not be there
    };
    Outcome outcome = Outcome::Done;
    QString reason;

    bool ok() const { return outcome == Outcome::Done; }
    // The sentence the dialogs show when a change did not go through.
    QString operatorMessage() const;

    static CentralReply done() { return {}; }
    static CentralReply failed(Outcome outcome, QString reason) { return {outcome, std::move(reason)}; }
};

// What a worker and the thread waiting for it share: the connection's socket,
// so a waiter giving up can cut a query that a hung server never answers, and
// whether the COMMIT has been sent, after which giving up cannot promise that
// nothing changed.
class CentralCallState
{
public:
    // Worker: the socket of the connection just opened; false when the waiter has given up already.
    bool connected(int socket);
    // Worker, right before COMMIT: false when the waiter has given up (roll back then).
    bool beginCommit();
    // Waiter at its deadline: cuts the connection; true when the COMMIT had been sent.
    bool abandon();

private:
    std::mutex m_mutex;
    int m_socket = -1;
    bool m_committing = false;
    bool m_abandoned = false;
};

// Runs `work` on a thread of its own and waits for it at most `deadlineMs` in
// a local event loop that takes no user input, so the window keeps painting
// and no second command starts meanwhile. False when the deadline passed: the
// thread is left to end by itself and joined when the application ends.
bool RunWithDeadline(std::function<void()> work, int deadlineMs);

// The server's own words for a failure, without the driver's wrapping.
QString CentralErrorText(const QSqlError &error);

// One call to the central server on a connection of its own, opened and
// closed on the worker thread. `body` runs inside a transaction when
// `transaction` is set, which is committed only if the waiter is still
// waiting. A body's failure is a Refused reply with its reason, or
// Unreachable when the connection broke.
using CentralCallBody = std::function<bool(QSqlDatabase &db, QString *error)>;
CentralReply RunCentralCall(const CentralConnInfo &server, int deadlineMs, bool transaction, CentralCallBody body);
