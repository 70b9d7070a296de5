/*
 * Builds a small tool window holding one progress bar, centred on the primary screen's available
 * area and shown at once; the other methods forward to the bar.
 */
#include "tdelprg.h"

#include <QApplication>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>

Tdelprg::Tdelprg(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::WindowTitleHint | Qt::CustomizeWindowHint)
    , m_bar(new QProgressBar(this))
{
    setWindowTitle(QStringLiteral("Progress"));
    // The window does not take focus away from the caller's window.
    setAttribute(Qt::WA_ShowWithoutActivating);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_bar);
    m_bar->setTextVisible(false);
    m_bar->setRange(0, 100);
    m_bar->setValue(0);
    setFixedSize(418, 22);
    if (const QScreen *screen = QApplication::primaryScreen()) {
        QRect frame(QPoint(), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    show();
    // The callers work on the GUI thread: let the window appear before they start.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void Tdelprg::setRange(int minimum, int maximum)
{
    m_bar->setRange(minimum, maximum);
}

void Tdelprg::setPosition(int position)
{
    m_bar->setValue(position);
}

int Tdelprg::position() const
{
    return m_bar->value();
}

void Tdelprg::stepIt()
{
    // The value never goes past the maximum, however many extra steps are taken.
    m_bar->setValue(std::min(m_bar->value() + 1, m_bar->maximum()));
}
