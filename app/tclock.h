#pragma once

#include <QObject>
#include <QPointer>
#include <QTime>

class QTimer;
class QWidget;

// The analog clock face drawn on a paint box; repaints once a second.
class TClock final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TClock)
public:
    TClock(QObject *owner, QWidget *paintBox);
    // Detaches from the paint box, so no later paint reaches a destroyed clock.
    ~TClock() override;

    QTime currentTime() const { return m_time; }
    // Reads the PC clock; invalidates the paint box when the second changed.
    void tick();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void paint();

    QTimer *m_timer = nullptr;
    QPointer<QWidget> m_paintBox;
    QTime m_time = QTime(0, 0);
};
