#pragma once

#include "mailmessage.h"
#include "status.h"

#include <atomic>
#include <chrono>

// How long each step of one mail may take. The connection itself must be quick
// (the server is near, and a dead address must not hold up the queue); the
// server's answers get the waits SMTP clients owe it, since a server may
// look the station up, check lists or scan the message before answering.
struct SmtpLimits
{
    // The TCP connection alone.
    std::chrono::milliseconds connect{1000};
    // From the connection to the end of the set-up: greeting, EHLO, STARTTLS, login.
    std::chrono::milliseconds greeting{std::chrono::minutes(5)};
    // Each later answer; the longest of them is the one to the end of the message.
    std::chrono::milliseconds reply{std::chrono::minutes(10)};
    // The server must keep taking the message's bytes.
    std::chrono::milliseconds dataBlock{std::chrono::minutes(3)};
    // The goodbye after the mail was taken, or after it failed.
    std::chrono::milliseconds quit{std::chrono::seconds(10)};
};

// Whether trying again soon can help.
enum class MailFailure
{
    None,
    Temporary, // no connection, a 4xx answer, a timeout: the server may be back in a moment
    Permanent, // refused login, a 5xx answer, settings that cannot work: only a change helps
};

// The outcome of one mail.
struct MailResult
{
    Status status = Status::success();
    MailFailure failure = MailFailure::None;

    bool ok() const { return status.ok(); }
    static MailResult failed(MailFailure kind, const QString &reason) { return {Status::failure(reason), kind}; }
};

// Hands one mail to an SMTP server through libcurl and waits for the answer.
// Blocking: run it off the GUI thread.
class MailSender
{
public:
    // Prepares libcurl for the process; call once from the main thread before
    // any sender runs on another thread.
    static void initialize();

    void setLimits(const SmtpLimits &limits) { m_limits = limits; }
    const SmtpLimits &limits() const { return m_limits; }
    // Set from another thread to abandon a mail in flight (the station closes).
    void setAbortFlag(const std::atomic<bool> *flag) { m_abort = flag; }
    // Snapshots are attached only from inside this folder; empty: nothing is.
    void setAttachmentFolder(const QString &folder) { m_attachmentFolder = folder; }

    // Success once the server has accepted the message for every recipient.
    MailResult send(const SmtpAccount &account, const MailMessage &mail) const;

private:
    SmtpLimits m_limits;
    const std::atomic<bool> *m_abort = nullptr;
    QString m_attachmentFolder;
};
