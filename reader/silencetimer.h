#pragma once

#include <QObject>

class QSocketNotifier;

// A one-shot timer restarted for every chunk of received bytes. It sits on a
// timerfd so that a restart is one system call: Qt timers allocate on each
// start, and the receive path must not allocate per byte or frame.
class SilenceTimer final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SilenceTimer)

public:
    explicit SilenceTimer(QObject *parent = nullptr);
    ~SilenceTimer() override;

    void start(int ms);
    void stop();
    bool isActive() const { return m_active; }

Q_SIGNALS:
    void timeout();

private:
    void expired();

    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;
    bool m_active = false;
};
