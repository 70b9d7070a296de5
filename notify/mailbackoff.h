#pragma once

#include "mailsender.h"

#include <chrono>

// How long the queue waits after failed mails before it talks to the server
// again. A server that refused the login or the mail will refuse it again, and
// servers ban a station that keeps trying; a server that is away or busy is
// tried again soon.
class MailBackoff
{
public:
    using Clock = std::chrono::steady_clock;

    static constexpr std::chrono::milliseconds kTemporaryFirst = std::chrono::seconds(1);
    static constexpr std::chrono::milliseconds kTemporaryLongest = std::chrono::minutes(1);
    static constexpr std::chrono::milliseconds kPermanentFirst = std::chrono::minutes(1);
    static constexpr std::chrono::milliseconds kPermanentLongest = std::chrono::minutes(15);

    // Each failure of a kind in a row doubles that kind's wait, up to its longest.
    void failed(MailFailure kind, Clock::time_point now);
    // A mail went out, or the settings changed.
    void clear() { *this = MailBackoff(); }

    bool holdsBack(Clock::time_point now) const { return now < m_until; }
    Clock::time_point until() const { return m_until; }
    std::chrono::milliseconds wait() const { return m_wait; }

private:
    int m_temporary = 0;
    int m_permanent = 0;
    std::chrono::milliseconds m_wait{0};
    Clock::time_point m_until{};
};
