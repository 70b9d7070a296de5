/*
 * Runs a one-shot timer on a Linux timerfd watched by a QSocketNotifier: start arms the
 * descriptor, the notifier calls expired when it turns readable, and expired emits timeout only
 * while the timer is still marked active.
 */
#include "silencetimer.h"

#include <QSocketNotifier>

#include <cstdint>
#include <sys/timerfd.h>
#include <unistd.h>

SilenceTimer::SilenceTimer(QObject *parent) : QObject(parent)
{
    m_fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (m_fd < 0)
        qFatal("timerfd_create failed");
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SilenceTimer::expired);
}

SilenceTimer::~SilenceTimer()
{
    delete m_notifier;
    ::close(m_fd);
}

void SilenceTimer::start(int ms)
{
    itimerspec timing{};
    timing.it_value.tv_sec = ms / 1000;
    timing.it_value.tv_nsec = long(ms % 1000) * 1000000L;
    // Rounding 0 ms up to one nanosecond means start(0) still ends in a timeout, fired at once.
    if (timing.it_value.tv_sec == 0 && timing.it_value.tv_nsec == 0)
        timing.it_value.tv_nsec = 1; // zero would disarm
    ::timerfd_settime(m_fd, 0, &timing, nullptr);
    m_active = true;
}

void SilenceTimer::stop()
{
    if (!m_active)
        return;
    const itimerspec timing{};
    ::timerfd_settime(m_fd, 0, &timing, nullptr);
    // An expiry already counted must not fire after the stop.
    std::uint64_t count;
    // Drains any expiry count already pending; on the non-blocking descriptor the read simply
    // fails when there is none.
    [[maybe_unused]] const ssize_t n = ::read(m_fd, &count, sizeof count);
    m_active = false;
}

void SilenceTimer::expired()
{
    std::uint64_t count = 0;
    // A notification that outlived a stop finds the count already read or m_active false, and is
    // ignored.
    if (::read(m_fd, &count, sizeof count) != ssize_t(sizeof count) || count == 0 || !m_active)
        return;
    m_active = false;
    Q_EMIT timeout();
}
