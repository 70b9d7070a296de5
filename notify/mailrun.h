#pragma once

#include "mailbackoff.h"
#include "mailqueue.h"
#include "mailsender.h"
#include "mailsettings.h"

#include <QObject>
#include <QThread>

#include <atomic>
#include <functional>

class Tdsrc;

// One pass over the mail queue: oldest row first, one mail at a time on a
// worker thread, a row deleted only once the server took it, the pass ended by
// the first failure. After failures the passes hold back (MailBackoff) until
// the wait is over or the mail settings change. The database is touched on the
// owner's thread only.
class MailRun final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MailRun)
public:
    using Clock = std::function<MailBackoff::Clock::time_point()>;

    explicit MailRun(Tdsrc &ds, QObject *parent = nullptr);
    // Abandons a mail in flight; its row stays queued.
    ~MailRun() override;

    // Starts a pass; false, doing nothing, while one is under way. A pass held
    // back by earlier failures ends at once without touching the server.
    bool start();
    bool isRunning() const { return m_running; }
    // Why the last mail failed, until a mail goes out; for diagnosis.
    const QString &lastError() const { return m_lastError; }

    // The operator confirmed the mail settings: whatever failed may work now.
    void settingsConfirmed() { m_backoff.clear(); }
    bool isHeldBack() const { return m_backoff.holdsBack(m_clock()); }
    const MailBackoff &backoff() const { return m_backoff; }

    void setLimits(const SmtpLimits &limits) { m_sender.setLimits(limits); }
    void setClock(Clock clock) { m_clock = std::move(clock); }

    static QString sendingText(const QString &title) { return QStringLiteral("Email sending: ") + title; }
    static QString failureText() { return QStringLiteral("Email sent failure."); }

Q_SIGNALS:
    // The text of the mail panel of the status bar.
    void statusChanged(const QString &text);
    void finished();

private:
    void sendNext();
    void mailDone(const QueuedMail &mail, const MailResult &result, const MailSettings &settings);
    void finish();

    Tdsrc &m_ds;
    MailSender m_sender;
    QThread m_thread;
    QObject *m_worker = nullptr; // lives on m_thread; runs the sends
    std::atomic<bool> m_abort{false};
    bool m_running = false;
    QString m_lastError;
    MailBackoff m_backoff;
    MailSettings m_failedWith; // the settings of the last failure, to see them change
    Clock m_clock = [] { return MailBackoff::Clock::now(); };
};
