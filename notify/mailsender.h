#pragma once

#include "mailmessage.h"
#include "status.h"

#include <atomic>

// Hands one mail to an SMTP server through libcurl and waits for the answer.
// Blocking: run it off the GUI thread.
class MailSender
{
public:
    // Prepares libcurl for the process; call once from the main thread before
    // any sender runs on another thread.
    static void initialize();

    // The server must answer the connect within this time.
    static constexpr int kConnectTimeoutMs = 1000;
    // A server that stalls in the middle of the dialogue gives up after this.
    static constexpr int kDefaultTransferTimeoutMs = 30000;

    void setTransferTimeoutMs(int ms) { m_transferTimeoutMs = ms; }
    // Set from another thread to abandon a mail in flight (the station closes).
    void setAbortFlag(const std::atomic<bool> *flag) { m_abort = flag; }

    // Success once the server has accepted the message for every recipient.
    Status send(const SmtpAccount &account, const MailMessage &mail) const;

private:
    int m_transferTimeoutMs = kDefaultTransferTimeoutMs;
    const std::atomic<bool> *m_abort = nullptr;
};
