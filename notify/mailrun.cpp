/*
 * Runs one pass over the mail queue. start checks the backoff, then sendNext reads the oldest row
 * and the current settings on the owner's thread. It hands the send to a worker object on its own
 * thread, and the worker posts the result back to mailDone on the owner's thread. mailDone either
 * records the failure and ends the pass, or deletes the row and queues the next sendNext. Each
 * pass ends in finish, and m_abort, shared with the sender, lets the destructor cut short a send
 * in flight.
 */
#include "mailrun.h"

#include "logcategories.h"
#include "tdsrc.h"

#include <chrono>

MailRun::MailRun(Tdsrc &ds, QObject *parent)
    : QObject(parent)
    , m_ds(ds)
{
    // libcurl's global setup happens once, here on the owner's thread, before the worker can start
    // any send.
    MailSender::initialize();
    m_sender.setAbortFlag(&m_abort);
    m_sender.setAttachmentFolder(ds.photosFolder());
    m_worker = new QObject;
    m_worker->moveToThread(&m_thread);
    // The worker is deleted on its own thread once that thread's event loop has ended.
    connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread.setObjectName(QStringLiteral("mail"));
    m_thread.start();
}

MailRun::~MailRun()
{
    // Set before quit, so the sender's progress check ends a transfer under way and wait() can
    // return.
    m_abort = true;
    m_thread.quit();
    m_thread.wait();
}

bool MailRun::start()
{
    if (m_running)
        return false;
    m_running = true;
    // Settings that differ from those of the last failure lift the hold at once.
    if (MailSettings::read() != m_failedWith)
        m_backoff.clear();
    if (m_backoff.holdsBack(m_clock())) {
        // Ends like any pass, so the owner re-arms its timer as always.
        QMetaObject::invokeMethod(this, &MailRun::finish, Qt::QueuedConnection);
        return true;
    }
    sendNext();
    return true;
}

void MailRun::sendNext()
{
    if (!m_ds.isOpen()) {
        finish();
        return;
    }
    MailQueue queue(m_ds.src());
    const std::optional<QueuedMail> row = queue.oldest();
    if (!row) {
        if (!queue.errorString().isEmpty())
            m_lastError = queue.errorString();
        finish();
        return;
    }
    Q_EMIT statusChanged(sendingText(row->title));

    // Read afresh for every mail: the operator may have changed them meanwhile.
    const MailSettings settings = MailSettings::read();
    MailMessage mail;
    mail.sender = settings.sender.trimmed();
    mail.recipients = ParseRecipients(settings.recipients);
    mail.subject = row->title;
    mail.body = row->message;
    if (settings.sendCapture)
        mail.attachmentPath = row->attachment;

    // Copies go to the worker, so a later setLimits or queue change on the owner's thread cannot
    // alter a send under way.
    const MailSender sender = m_sender;
    const QueuedMail queued = *row;
    const SmtpAccount account = settings.account();
    QMetaObject::invokeMethod(
        m_worker,
        [this, sender, account, mail, queued, settings] {
            const MailResult result = sender.send(account, mail);
            // Posted back queued, so mailDone and every database access run on the owner's thread.
            QMetaObject::invokeMethod(
                this, [this, queued, result, settings] { mailDone(queued, result, settings); }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void MailRun::mailDone(const QueuedMail &mail, const MailResult &result, const MailSettings &settings)
{
    if (!result.ok()) {
        m_lastError = result.status.errorString();
        m_failedWith = settings;
        m_backoff.failed(result.failure, m_clock());
        qCWarning(lcMail).noquote().nospace()
            << "Mail \"" << mail.title << "\" not sent; next try in "
            << std::chrono::duration_cast<std::chrono::seconds>(m_backoff.wait()).count()
            << " s or when the settings change: " << m_lastError;
        Q_EMIT statusChanged(failureText());
        finish();
        return;
    }
    m_backoff.clear();
    m_lastError.clear();
    // Sent but not deleted (a database closed or locked meanwhile): the pass ends
    // and the row goes out again next time; a second copy beats a lost one.
    if (!m_ds.isOpen()) {
        finish();
        return;
    }
    MailQueue queue(m_ds.src());
    // A failed delete ends the pass; the row is sent again next pass.
    if (!queue.remove(mail)) {
        m_lastError = queue.errorString();
        qCWarning(lcMail) << "A sent mail stays queued and will go out again:" << m_lastError;
        finish();
        return;
    }
    Q_EMIT statusChanged(QString());
    // Queued, so that swipes and repaints waiting in the event loop come first.
    QMetaObject::invokeMethod(this, &MailRun::sendNext, Qt::QueuedConnection);
}

void MailRun::finish()
{
    m_running = false;
    Q_EMIT finished();
}
