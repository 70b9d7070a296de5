#include "windowplacement.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QWidget>

namespace {

// The window manager's frame around a window not yet mapped: what the
// parent's frame measures once shown, else a title bar of the style's height.
QMargins guessedFrame(const QWidget *window)
{
    const QWidget *parent = window->parentWidget() ? window->parentWidget()->window() : nullptr;
    if (parent && parent->isVisible()) {
        const QRect outer = parent->frameGeometry();
        const QRect inner = parent->geometry();
        if (outer != inner)
            return QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                            outer.bottom() - inner.bottom());
    }
    if (window->isVisible() && window->frameGeometry() != window->geometry()) {
        const QRect outer = window->frameGeometry();
        const QRect inner = window->geometry();
        return QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                        outer.bottom() - inner.bottom());
    }
    const int title = window->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, window);
    return QMargins(0, qMax(title, 24), 0, 0);
}

QScreen *screenFor(const QWidget *window)
{
    if (const QWidget *parent = window->parentWidget())
        if (QScreen *s = parent->window()->screen())
            return s;
    return QGuiApplication::primaryScreen();
}

class DialogPlacement final : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Show || !watched->isWidgetType())
            return false;
        auto *dialog = qobject_cast<QDialog *>(watched);
        if (!dialog || !dialog->isWindow() || dialog->property(kPlaced).toBool())
            return false;
        dialog->setProperty(kPlaced, true);
        // Placed by its own code (a remembered position): kept while reachable.
        if (dialog->testAttribute(Qt::WA_Moved) && TitleBarOnAScreen(dialog->geometry()))
            return false;
        PlaceCentred(dialog, dialog->size());
        return false;
    }

private:
    static constexpr const char *kPlaced = "punchkeepPlaced";
};

} // namespace

bool TitleBarOnAScreen(const QRect &bounds)
{
    // The title bar sits just above the client area; some of it, and enough
    // to take hold of, must be on a screen.
    const QRect titleBar(bounds.left(), bounds.top() - 24, bounds.width(), 24);
    for (const QScreen *screen : QGuiApplication::screens()) {
        const QRect seen = titleBar.intersected(screen->availableGeometry());
        if (seen.width() >= qMin(80, bounds.width()) && seen.height() >= 8)
            return true;
    }
    return false;
}

void PlaceCentred(QWidget *window, QSize size)
{
    const QScreen *screen = screenFor(window);
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QMargins frame = guessedFrame(window);
    const QSize outer = size.grownBy(frame);
    int left = area.left() + (area.width() - outer.width()) / 2;
    int top = area.top() + (area.height() - outer.height()) / 2;
    left = qMax(area.left(), left);
    top = qMax(area.top(), top);
    window->resize(size);
    // A window's position is that of its frame.
    window->move(left, top);
}

void InstallDialogPlacement()
{
    static QPointer<DialogPlacement> placement; // one per application object
    if (placement || !qApp)
        return;
    placement = new DialogPlacement(qApp);
    qApp->installEventFilter(placement);
}
