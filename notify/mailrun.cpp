#include "mailrun.h"

#include "settings.h"
#include "tdsrc.h"

MailRun::MailRun(Tdsrc &ds, QObject *parent)
    : QObject(parent)
    , m_ds(ds)
{
    MailSender::initialize();
    m_sender.setAbortFlag(&m_abort);
    m_worker = new QObject;
    m_worker->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread.setObjectName(QStringLiteral("mail"));
    m_thread.start();
}

MailRun::~MailRun()
{
    m_abort = true;
    m_thread.quit();
    m_thread.wait();
}

bool MailRun::start()
{
    if (m_running)
        return false;
    m_running = true;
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
    SmtpAccount account;
    account.server = ReadStrSetting(QStringLiteral("EmailSmtpServer"), QString());
    account.useTls = ReadBoolSetting(QStringLiteral("EmailUseTls"), false);
    account.user = ReadStrSetting(QStringLiteral("EmailUser"), QString());
    account.password = ReadStrSetting(QStringLiteral("EmailPassword"), QString());
    account.caFile = m_caFile;
    MailMessage mail;
    mail.sender = ReadStrSetting(QStringLiteral("EmailSender"), QString()).trimmed();
    mail.recipients = ParseRecipients(ReadStrSetting(QStringLiteral("EmailRecipant"), QString()));
    mail.subject = row->title;
    mail.body = row->message;
    mail.attachmentPath = row->attachment;

    const MailSender sender = m_sender;
    const QueuedMail queued = *row;
    QMetaObject::invokeMethod(
        m_worker,
        [this, sender, account, mail, queued] {
            const Status result = sender.send(account, mail);
            QMetaObject::invokeMethod(this, [this, queued, result] { mailDone(queued, result); }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void MailRun::mailDone(const QueuedMail &mail, const Status &result)
{
    if (!result) {
        m_lastError = result.errorString();
        Q_EMIT statusChanged(failureText());
        finish();
        return;
    }
    // Sent but not deleted (a database closed or locked meanwhile): the pass ends
    // and the row goes out again next time; a second copy beats a lost one.
    if (!m_ds.isOpen()) {
        finish();
        return;
    }
    MailQueue queue(m_ds.src());
    if (!queue.remove(mail)) {
        m_lastError = queue.errorString();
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
