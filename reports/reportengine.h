#pragma once

#include "status.h"

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QPagedPaintDevice;
class QPainter;

// A banded page report: a page header and a page footer on every page, and
// sub-detail bands printed in their order for each report record, each once or
// again and again while its data lasts. Forms fill in the bands and their
// handlers; ReportEngine lays them out.

// Typefaces of the printouts; metric twins of Arial and Courier New, so padded
// columns keep their places.
enum class ReportFace { Sans, Mono };

struct ReportFont
{
    ReportFace face = ReportFace::Sans;
    double pointSize = 10;
    bool underline = false;
};

struct ReportLabel
{
    // A system field takes its text from the run: the title, "Printed on " and
    // the print date and time, or "P." and the page number.
    enum class Field { Text, Title, PrintedOn, PageNumber };

    QString text;
    Field field = Field::Text;
    // Receives the label's text as it is about to print and may replace it.
    std::function<void(QString &)> onPrint;
    Qt::Alignment alignment = Qt::AlignLeft;
    int line = 0; // line within its band, for bands of several lines
    ReportFont font;
    // For a fixed-pitch label: the widest text it can get, in characters. The
    // run sets one type size for it, its own when that many fit the band's
    // width, else the size that does, so columns line up down every page.
    int widestChars = 0;
};

struct ReportBand
{
    // What the band is to its neighbours when pages break. A group heading is
    // kept with the band after it and shown again, as continued, at the top of
    // a page its group runs onto; a group footer is kept with the band before
    // it; any band other than a detail closes the group.
    enum class Role { Other, GroupHeader, Detail, GroupFooter };

    QString name;
    Role role = Role::Other;
    QList<ReportLabel> labels;
    QColor color = Qt::white;
    bool framed = false;
    bool startNewPage = false;
    // Without a need-data handler a band prints once per report record; with
    // one it prints again and again while the handler reports more data.
    std::function<bool()> needData;
    // May change the band's colour or its new-page setting before it prints.
    std::function<void(ReportBand &)> beforePrint;
    // A group heading's texts when it is repeated on the next page; asked
    // right after the heading printed. Without it the heading repeats as it was.
    std::function<QStringList(const QStringList &printed)> continuedTexts;
};

struct BandedReport
{
    QString title;
    ReportBand pageHeader;
    ReportBand pageFooter;
    std::vector<ReportBand> subDetails;
    // Prepares a run; false when the report is not produced at all.
    std::function<bool()> beforePrint;
    // Asked before each report record: is there another one?
    std::function<bool()> needData;
    // Report records expected, for a progress indication; 0 when unknown.
    std::function<int()> expectedRecords;
    // A handler that cannot read its data says why here; the run stops.
    QString error;

    // Page set-up. No page size means the paper the device already has.
    std::optional<QPageSize> pageSize;
    QPageLayout::Orientation orientation = QPageLayout::Portrait;
    QMarginsF marginsMm{20, 10, 15, 10};

    ReportBand *band(const QString &name);
};

// What a run produced.
struct ReportRun
{
    bool produced = false; // false when the report's before-print handler declined
    int pages = 0;
    int records = 0;
};

// Told after each report record; returns false to cancel the run.
using ReportProgress = std::function<bool(int done, int expected)>;

class ReportEngine
{
public:
    // Sets the device's page layout from the report's page set-up.
    static void applyPageSetup(const BandedReport &report, QPagedPaintDevice &device);
    // `base` with the report's paper (unless `keepPaper` or the report has
    // none), orientation (unless `keepOrientation`) and margins.
    static QPageLayout pageLayout(const BandedReport &report, QPageLayout base, bool keepPaper = false,
                                  bool keepOrientation = false);

    // Lays the report out and paints it page by page; only the page at hand is
    // held. `printedAt` is the time the footer shows.
    static std::optional<ReportRun> paint(BandedReport &report, QPagedPaintDevice &device, const QDateTime &printedAt,
                                          QString *error = nullptr, const ReportProgress &progress = {});

    // Runs the same bands without pages: the text of each sub-detail band, one
    // line per band (an empty band gives an empty line).
    static std::optional<ReportRun> lines(BandedReport &report, const std::function<void(const QString &)> &sink,
                                          QString *error = nullptr);
};

// A report laid out once, its pages kept as band texts in a temporary file, so
// any page is painted again when it comes into view without running the
// report again and without holding every page: the preview's page source.
class ReportPages
{
public:
    ~ReportPages();
    ReportPages(const ReportPages &) = delete;
    ReportPages &operator=(const ReportPages &) = delete;

    // Lays the report out on `device`'s page layout. The report and the
    // device must outlive the pages. Null with the reason on failure; no
    // pages when the report was not produced.
    static std::unique_ptr<ReportPages> layout(BandedReport &report, QPagedPaintDevice &device, const QDateTime &printedAt,
                                               QString *error = nullptr, const ReportProgress &progress = {});

    int count() const;
    // The whole page and its printable part, in the device units it was laid
    // out in, and how many of those make an inch: a page painted on a device
    // of that resolution gets its type sizes as laid out.
    QRectF pageRect() const;
    QRectF paintRect() const;
    int resolution() const;
    // Paints one page (0 is the first) with `painter` in the units of
    // pageRect(), the page's top left corner at the origin.
    bool paintPage(int index, QPainter &painter) const;

private:
    ReportPages();
    struct Private;
    std::unique_ptr<Private> d;
};
