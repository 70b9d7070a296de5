/*
 * Shows a laid-out report one page at a time in a dialog, with page navigation, fit-width,
 * fit-page or fixed zoom, printing and saving as PDF. prepare() lays the report out into m_pages
 * against the printer's page setup. The inner PageView asks pageImage for the current page at its
 * on-screen size. pageImage renders the page scaled down from the layout resolution and keeps the
 * latest images in a small cache, most recent first. The scroll viewport's event filter re-fits
 * the zoom on resize and turns pages when the wheel runs past a page's end.
 */
#include "printoutpreview.h"

#include "logcategories.h"
#include "messageboxes.h"

#include <QAction>
#include <QEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPdfWriter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace {

// Cache entries are keyed by page and pixel size, so after a zoom change the earlier images no
// longer match.
constexpr int kCachedPages = 3;
constexpr int kPageGap = 12; // grey around the page, in screen pixels

} // namespace

// Shows the current page at the size the zoom gives it.
class PrintoutPreview::PageView final : public QWidget
{
public:
    explicit PageView(PrintoutPreview &preview) : m_preview(preview) {}

    void setPageSize(QSize size)
    {
        m_pageSize = size;
        // The widget is the page plus the gap on every side, so the scroll bars follow the zoom.
        setFixedSize(size + QSize(2 * kPageGap, 2 * kPageGap));
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), palette().color(QPalette::Dark));
        // Before prepare() has run, or while the zoom gives no size, only the grey background
        // shows.
        if (m_preview.pageCount() == 0 || m_pageSize.isEmpty())
            return;
        const qreal ratio = devicePixelRatioF();
        // Renders at device pixels and then tags the image with the ratio, so it draws at logical
        // size but stays sharp. Example: ratio 2 and a 600×800 page ask for a 1200×1600 image.
        QImage image = m_preview.pageImage(m_preview.currentPage(), (QSizeF(m_pageSize) * ratio).toSize());
        image.setDevicePixelRatio(ratio);
        painter.drawImage(QPoint(kPageGap, kPageGap), image);
    }

private:
    PrintoutPreview &m_preview;
    QSize m_pageSize;
};

PrintoutPreview::PrintoutPreview(BandedReport &report, PrintDialogRunner askPrinter, QWidget *parent)
    : QDialog(parent)
    , m_report(report)
    , m_askPrinter(std::move(askPrinter))
    , m_printer(QPrinter::HighResolution)
{
    setWindowTitle(report.title);
    m_printer.setDocName(report.title);
    // Applied before anything else, because updateView and prepare both read the printer's page
    // layout.
    ReportEngine::applyPageSetup(report, m_printer);

    auto *bar = new QToolBar(this);
    const auto add = [&](const QString &text, QKeySequence key, auto slot) {
        QAction *action = bar->addAction(text);
        action->setShortcut(key);
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    add(QStringLiteral("First"), QKeySequence(Qt::CTRL | Qt::Key_Home), [this] { showPage(0); });
    add(QStringLiteral("Previous"), QKeySequence(Qt::Key_PageUp), [this] { showPage(m_page - 1); });
    m_pageBox = new QSpinBox(bar);
    m_pageBox->setObjectName(QStringLiteral("pageBox"));
    // The box allows only page 1 until prepare() knows the page count.
    m_pageBox->setRange(1, 1);
    // Without keyboard tracking, the page changes once typing ends rather than on each digit.
    m_pageBox->setKeyboardTracking(false);
    // The box counts pages from 1, while showPage counts from 0.
    connect(m_pageBox, &QSpinBox::valueChanged, this, [this](int page) { showPage(page - 1); });
    bar->addWidget(m_pageBox);
    m_pageTotal = new QLabel(bar);
    bar->addWidget(m_pageTotal);
    add(QStringLiteral("Next"), QKeySequence(Qt::Key_PageDown), [this] { showPage(m_page + 1); });
    add(QStringLiteral("Last"), QKeySequence(Qt::CTRL | Qt::Key_End), [this] { showPage(pageCount() - 1); });
    bar->addSeparator();
    m_fitWidth = add(QStringLiteral("Fit Width"), QKeySequence(), [this] { setZoom(Zoom::FitWidth); });
    m_fitPage = add(QStringLiteral("Fit Page"), QKeySequence(), [this] { setZoom(Zoom::FitPage); });
    m_fitWidth->setCheckable(true);
    m_fitPage->setCheckable(true);
    // Each step is a factor of 1.25, and setZoom bounds the result to 0.1..8.
    add(QStringLiteral("Zoom In"), QKeySequence::ZoomIn, [this] { setZoom(Zoom::Fixed, m_factor * 1.25); });
    add(QStringLiteral("Zoom Out"), QKeySequence::ZoomOut, [this] { setZoom(Zoom::Fixed, m_factor / 1.25); });
    bar->addSeparator();
    m_print = add(QStringLiteral("Print..."), QKeySequence::Print, [this] { PrintThroughDialog(m_report, m_askPrinter, this); });
    m_save = add(QStringLiteral("Save as PDF..."), QKeySequence::Save, [this] { savePdf(); });

    m_view = new PageView(*this);
    m_scroll = new QScrollArea(this);
    m_scroll->setWidget(m_view);
    m_scroll->setAlignment(Qt::AlignHCenter);
    m_scroll->setBackgroundRole(QPalette::Dark);
    m_scroll->viewport()->installEventFilter(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addWidget(m_scroll);

    // Large enough to read a page on the screen it opens on.
    const QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        const QRect free = screen->availableGeometry();
        const int height = free.height() * 9 / 10;
        // Example: with 1920×1080 free, the height is 972 and the width is min(1728, max(800,
        // 826)) = 826.
        resize(qMin(free.width() * 9 / 10, qMax(800, height * 85 / 100)), height);
    }
    // Runs after m_scroll exists, since updateView reads its viewport. While the viewport has no
    // room yet, updateView returns and the first resize fits the page.
    setZoom(Zoom::FitWidth);
}

PrintoutPreview::~PrintoutPreview() = default;

QString PrintoutPreview::prepare()
{
    ReportProgressWindow progress(m_report.title, parentWidget());
    QString error;
    // Images cached from an earlier layout are stale now, hence the clear.
    m_pages = ReportPages::layout(m_report, m_printer, QDateTime::currentDateTime(), &error, progress.progress());
    m_cache.clear();
    m_pageBox->setRange(1, qMax(1, pageCount()));
    m_pageTotal->setText(QStringLiteral(" of %1 ").arg(pageCount()));
    showPage(0);
    // A cancelled layout is not reported as an error; any other error text is returned.
    return error == QStringLiteral("Cancelled.") ? QString() : error;
}

int PrintoutPreview::pageCount() const
{
    return m_pages ? m_pages->count() : 0;
}

void PrintoutPreview::showPage(int index)
{
    // With no pages, the index lands on 0. Example: with 5 pages, showPage(7) shows index 4.
    m_page = qBound(0, index, qMax(0, pageCount() - 1));
    // Blocks valueChanged, so updating the box does not call showPage again.
    const QSignalBlocker quiet(m_pageBox);
    m_pageBox->setValue(m_page + 1);
    // Each page shown starts at its top; the wheel handler scrolls to the bottom afterwards when
    // it goes back.
    m_scroll->verticalScrollBar()->setValue(0);
    m_view->update();
}

QImage PrintoutPreview::pageImage(int index, QSize size)
{
    const std::pair<int, QSize> key{index, size};
    for (qsizetype i = 0; i < m_cache.size(); ++i)
        if (m_cache.at(i).first == key) {
            // Moving the hit to the front means the back of the list is always the least recently
            // used image.
            m_cache.move(i, 0);
            return m_cache.first().second;
        }
    // Reached only from paintEvent with at least one page, so m_pages is set.
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    // Fonts are sized for the resolution the page was laid out at, then the whole page is scaled down.
    const QRectF page = m_pages->pageRect();
    // Converts dots per inch to dots per meter. Example: 1200 / 0.0254 rounds to 47244.
    const int dotsPerMeter = qRound(m_pages->resolution() / 0.0254);
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        // Scales the layout's page rect onto the image, so the page fills it exactly.
        painter.scale(size.width() / page.width(), size.height() / page.height());
        if (!m_pages->paintPage(index, painter))
            qCWarning(lcReports) << "Preview page" << index + 1 << "could not be read back";
    }
    m_cache.prepend({key, image});
    // Drops entries from the back, the least recently used.
    while (m_cache.size() > kCachedPages)
        m_cache.removeLast();
    return image;
}

void PrintoutPreview::setZoom(Zoom zoom, double factor)
{
    m_zoom = zoom;
    // In the fit modes, updateView replaces this factor with the fitting one. Zoom In or Out then
    // starts from the factor last fitted.
    m_factor = qBound(0.1, factor, 8.0);
    m_fitWidth->setChecked(zoom == Zoom::FitWidth);
    m_fitPage->setChecked(zoom == Zoom::FitPage);
    updateView();
}

bool PrintoutPreview::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_scroll->viewport())
        return QDialog::eventFilter(watched, event);
    // The zoom that fits follows the room the page has, not the window's size.
    if (event->type() == QEvent::Resize)
        updateView();
    // Scrolling on past a page's end turns to the next page, and back.
    if (event->type() == QEvent::Wheel) {
        QScrollBar *bar = m_scroll->verticalScrollBar();
        const int delta = static_cast<QWheelEvent *>(event)->angleDelta().y();
        // Turns forward only when the bar is already at its bottom and a next page exists.
        if (delta < 0 && bar->value() == bar->maximum() && m_page + 1 < pageCount()) {
            showPage(m_page + 1);
            return true;
        }
        if (delta > 0 && bar->value() == bar->minimum() && m_page > 0) {
            showPage(m_page - 1);
            // Going back lands at the bottom of the previous page, so scrolling up continues
            // through it.
            bar->setValue(bar->maximum());
            // Returning true consumes the wheel event, so the scroll area does not also scroll the
            // newly shown page.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void PrintoutPreview::updateView()
{
    // The page size is in points, so a factor of 1 shows one point per screen pixel.
    const QSizeF page = m_printer.pageLayout().fullRectPoints().size();
    const QSize room = m_scroll->viewport()->size() - QSize(2 * kPageGap, 2 * kPageGap);
    // No page size, or a viewport no larger than the gaps, leaves the view as it was.
    if (page.isEmpty() || room.width() <= 0 || room.height() <= 0)
        return;
    const double width = room.width() / page.width();
    if (m_zoom == Zoom::FitWidth)
        m_factor = width;
    else if (m_zoom == Zoom::FitPage)
        m_factor = qMin(width, room.height() / page.height());
    // Example: a 595×842-point page at factor 1.2 gives 714×1010 pixels.
    m_view->setPageSize((page * m_factor).toSize());
}

void PrintoutPreview::savePdf()
{
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save as PDF"), m_report.title + QStringLiteral(".pdf"),
                                                      QStringLiteral("PDF files (*.pdf)"));
    // An empty path means the dialog was cancelled.
    if (path.isEmpty())
        return;
    QPdfWriter writer(path);
    writer.setTitle(m_report.title);
    writer.setCreator(QStringLiteral("Punchkeep"));
    // Uses the printer's page layout, so the PDF pages match what the preview shows.
    writer.setPageLayout(m_printer.pageLayout());
    const QString failure = PaintWithProgress(m_report, writer, this);
    if (!failure.isEmpty())
        MessageBoxes::Error(this, QStringLiteral("The report could not be saved: ") + failure);
}
