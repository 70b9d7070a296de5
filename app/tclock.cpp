/*
 * Draws an analog clock on a widget it does not own by taking over that widget's paint events. A
 * 100 ms timer samples the time and requests a repaint only when the second changes, so the face
 * moves once a second and lags the real second by at most about a tenth. paint uses the geometry
 * ComputeClockFace returns for the box's current size and the stored time.
 */
#include "tclock.h"

#include "clockface.h"

#include <QEvent>
#include <QPainter>
#include <QTimer>
#include <QWidget>

TClock::TClock(QObject *owner, QWidget *paintBox)
    : QObject(owner)
    , m_timer(new QTimer(this))
    , m_paintBox(paintBox)
{
    m_timer->setInterval(100);
    connect(m_timer, &QTimer::timeout, this, &TClock::tick);
    if (m_paintBox)
        m_paintBox->installEventFilter(this);
    m_timer->start();
}

TClock::~TClock()
{
    m_timer->stop();
    // m_paintBox is a QPointer, so a box destroyed first is skipped; the update repaints it
    // without the face.
    if (m_paintBox) {
        m_paintBox->removeEventFilter(this);
        m_paintBox->update();
    }
}

void TClock::tick()
{
    const QTime now = QTime::currentTime();
    const bool newSecond = now.second() != m_time.second();
    m_time = now;
    if (newSecond && m_paintBox)
        m_paintBox->update();
}

bool TClock::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_paintBox && event->type() == QEvent::Paint) {
        paint();
        // Consuming the event keeps the box's own painting from running over the face.
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void TClock::paint()
{
    const ClockFace face = ComputeClockFace(m_paintBox->size(), m_time);
    QPainter p(m_paintBox);
    p.setPen(QPen(QColor(128, 128, 128), face.markPenWidth));
    for (const QLine &mark : face.marks)
        p.drawLine(mark);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(QColor(128, 128, 128));
    for (const QPolygon *hand : {&face.hourHand, &face.minuteHand, &face.secondHand})
        p.drawPolygon(*hand);
}
