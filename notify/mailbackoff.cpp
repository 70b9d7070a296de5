/*
 * Turns a run of failed mails into a wait by doubling a per-kind delay, and records when sending
 * may resume.
 */
#include "mailbackoff.h"

#include <algorithm>

namespace {

// Example: a third temporary failure waits 1 s, then 2 s, then 4 s; a fifth permanent failure
// reaches 16 min, capped to 15.
std::chrono::milliseconds doubled(std::chrono::milliseconds first, std::chrono::milliseconds longest, int times)
{
    std::chrono::milliseconds wait = first;
    for (int i = 1; i < times && wait < longest; ++i)
        wait *= 2;
    return std::min(wait, longest);
}

} // namespace

void MailBackoff::failed(MailFailure kind, Clock::time_point now)
{
    if (kind == MailFailure::None)
        return;
    if (kind == MailFailure::Permanent)
        m_wait = doubled(kPermanentFirst, kPermanentLongest, ++m_permanent);
    else
        m_wait = doubled(kTemporaryFirst, kTemporaryLongest, ++m_temporary);
    m_until = now + m_wait;
}
