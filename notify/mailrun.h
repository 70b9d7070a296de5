#pragma once

#include "mailqueue.h"
#include "mailsender.h"

#include <QObject>
#include <QThread>

#include <atomic>

class Tdsrc;

// One pass over the mail queue: oldest row first, one mail at a time on a
// worker thread, a row deleted only once the server took it, the pass ended by
// the first failure. The database is touched on the owner's thread only.
class MailRun final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MailRun)
public:
    explicit MailRun(Tdsrc &ds, QObject *parent = nullptr);
    // Abandons a mail in flight; its row stays queued.
    ~MailRun() override;

    // Starts a pass; false, doing nothing, while one is under way.
    bool start();
    bool isRunning() const { return m_running; }
    // Why the last mail failed, for diagnosis.
    const QString &lastError() const { return m_lastError; }

    void setTransferTimeoutMs(int ms) { m_sender.setTransferTimeoutMs(ms); }
    // Certificates to trust instead of the system's (a site's own mail server).
    void setCaFile(const QString &path) { m_caFile = path; }

    static QString sendingText(const QString &title) { return QStringLiteral("Email sending: ") + title; }
    static QString failureText() { return QStringLiteral("Email sent failure."); }

Q_SIGNALS:
    // The text of the mail panel of the status bar.
    void statusChanged(const QString &text);
    void finished();

private:
    void sendNext();
    void mailDone(const QueuedMail &mail, const Status &result);
    void finish();

    Tdsrc &m_ds;
    MailSender m_sender;
    QString m_caFile;
    QThread m_thread;
    QObject *m_worker = nullptr; // lives on m_thread; runs the sends
    std::atomic<bool> m_abort{false};
    bool m_running = false;
    QString m_lastError;
};
