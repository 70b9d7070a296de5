/*
 * Lays out banded reports. drive() walks the report record by record, calling the report's and the
 * sub-detail bands' needData and beforePrint handlers, and hands each printed band's texts to a
 * sink. TextSink turns them into plain lines. PageSink breaks them into pages, holding a band
 * until the next one shows whether the two must stay together, and gives each placed band to a
 * canvas. DeviceCanvas paints straight onto the device through BandPainter, which sizes fonts and
 * places texts. RecordingCanvas stores each page's bands in a temporary file, so ReportPages can
 * repaint any page later with the same BandPainter.
 */
#include "reportengine.h"

#include "logcategories.h"
#include "patternformat.h"

#include <QDataStream>
#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QTemporaryFile>

#include <cmath>
#include <deque>

namespace {

// FormatDateTime pattern for the PrintedOn field of the page header and footer.
const QString kPrintedOnPattern = QStringLiteral("d/mmm/yyyy hh:mm:ss");

// How a band looked when it began to print: its label handlers may change
// colour and page break for the next print, as in a band-by-band designer.
struct BandLook
{
    QColor color;
    bool framed = false;
    bool startNewPage = false;
};

// Where the bands go: pages, or lines of text.
class BandSink
{
public:
    virtual ~BandSink() = default;
    // drive calls begin once before the first band, and end once after the last band even after an
    // error or a cancel, so a sink can close whatever it opened. When begin fails, end is not
    // called.
    virtual bool begin(QString *error) = 0;
    virtual void band(const ReportBand &band, const BandLook &look, const QStringList &texts) = 0;
    virtual bool end(QString *error) = 0;
    // Sinks that make no pages report 0.
    virtual int pages() const { return 0; }
};

// Returns one text per label, in label order: index i belongs to band.labels[i], and layoutLine
// and paintPage rely on that. A Text label keeps its own text; the other fields replace it. For
// example, page 3 gives "P.3".
QStringList printTexts(const ReportBand &band, const BandedReport &report, int page, const QDateTime &printedAt)
{
    QStringList texts;
    texts.reserve(band.labels.size());
    for (const ReportLabel &label : band.labels) {
        QString text = label.text;
        switch (label.field) {
        case ReportLabel::Field::Text:
            break;
        case ReportLabel::Field::Title:
            text = report.title;
            break;
        case ReportLabel::Field::PrintedOn:
            text = QStringLiteral("Printed on ") + FormatDateTime(kPrintedOnPattern, printedAt);
            break;
        case ReportLabel::Field::PageNumber:
            text = QStringLiteral("P.") + QString::number(page);
            break;
        }
        // onPrint runs on every print and receives the text after its field has been filled in.
        if (label.onPrint)
            label.onPrint(text);
        texts << text;
    }
    return texts;
}

// Drives the report: records while the report has data, and in each the
// sub-detail bands in their order.
std::optional<ReportRun> drive(BandedReport &report, BandSink &sink, const QDateTime &printedAt, QString *error,
                               const ReportProgress &progress)
{
    // Cleared so that a message left over from an earlier run cannot stop this one.
    report.error.clear();
    ReportRun run;
    // beforePrint returning false without setting an error means there is nothing to print. The
    // result is a run with produced false, not a failure, and the sink is never begun.
    if (report.beforePrint && !report.beforePrint()) {
        if (!report.error.isEmpty()) {
            if (error)
                *error = report.error;
            return std::nullopt;
        }
        return run;
    }
    run.produced = true;
    if (!sink.begin(error))
        return std::nullopt;
    const auto printBand = [&](ReportBand &band) {
        if (band.beforePrint)
            band.beforePrint(band);
        // The look is taken after the band's beforePrint and before printTexts calls the labels'
        // onPrint handlers.
        const BandLook look{band.color, band.framed, band.startNewPage};
        // Sub-detail bands get page 0. Only the page header and footer, which PageSink prints
        // itself, receive a real page number.
        sink.band(band, look, printTexts(band, report, 0, printedAt));
    };
    // The total that progress sees is 0 when the report gives no count.
    const int expected = report.expectedRecords ? report.expectedRecords() : 0;
    bool cancelled = false;
    // Each pass is one record, ended by the report's needData. The loop stops as soon as a handler
    // sets report.error, or after progress cancels.
    while (report.error.isEmpty() && !cancelled && report.needData && report.needData()) {
        for (ReportBand &band : report.subDetails) {
            if (!report.error.isEmpty())
                break;
            // A band without needData prints once per record. A band with needData prints once for
            // each true it returns; for example, three true answers print a detail band three
            // times.
            if (!band.needData) {
                printBand(band);
                continue;
            }
            while (report.error.isEmpty() && band.needData())
                printBand(band);
        }
        ++run.records;
        // A false from progress takes effect only after the current record has been completed.
        if (progress && !progress(run.records, expected))
            cancelled = true;
    }
    QString endError;
    // The sink is ended even after an error or a cancel, so the painter or file gets closed. The
    // error reported is the report's own first, then "Cancelled.", then the sink's.
    const bool ended = sink.end(&endError);
    run.pages = sink.pages();
    if (!report.error.isEmpty() || cancelled || !ended) {
        if (error)
            *error = !report.error.isEmpty() ? report.error : cancelled ? QStringLiteral("Cancelled.") : endError;
        return std::nullopt;
    }
    return run;
}

class TextSink final : public BandSink
{
public:
    explicit TextSink(const std::function<void(const QString &)> &sink) : m_sink(sink) {}
    bool begin(QString *) override { return true; }
    void band(const ReportBand &, const BandLook &, const QStringList &texts) override
    {
        // A band with no labels still produces one empty line, so a separator stays a blank line
        // in the text output.
        if (texts.isEmpty())
            m_sink(QString());
        for (const QString &t : texts)
            m_sink(t);
    }
    bool end(QString *) override { return true; }

private:
    // This is only a reference to the caller's function, so the TextSink must not outlive it;
    // lines() keeps both within one call.
    const std::function<void(const QString &)> &m_sink;
};

// Fonts, type sizes and line placement of one run on one kind of device. The
// layout measures with the device it lays out for; painting uses the same
// measures, so what was laid out is what is painted.
class BandPainter
{
public:
    // Each fixed-pitch label gets one size, worked out once per run. Example: a 9 pt label whose
    // widestChars of 'M' measure 1.2 times the text width becomes floor(9 / 1.2 × 10) / 10 = 7.5
    // pt, and never less than kSmallestPt.
    BandPainter(const BandedReport &report, QPaintDevice &device, double width)
        : m_device(device)
        , m_width(width)
    {
        // One size for each fixed-pitch label, from the widest text it can get.
        for (const ReportBand &band : report.subDetails)
            for (const ReportLabel &label : band.labels) {
                // Labels without widestChars keep their own size; fit() shrinks them text by text
                // only when they run out of room.
                if (label.widestChars <= 0)
                    continue;
                const double advance = advanceOf(label.font, QString(label.widestChars, QLatin1Char('M')));
                double size = label.font.pointSize;
                if (advance > textWidth())
                    size = std::floor(size * textWidth() / advance * 10) / 10;
                m_fixedSizes.push_back({&label, qMax(kSmallestPt, size)});
            }
    }

    // Converts millimetres to device pixels at the vertical logical dpi; for example, 25.4 mm at
    // 300 dpi is 300 px.
    double px(double mm) const { return mm * m_device.logicalDpiY() / 25.4; }
    double width() const { return m_width; }

    // Lines of a band, each as high as its largest font, plus a little air.
    double bandHeight(const ReportBand &band)
    {
        double h = 0;
        for (int line = 0; line < lineCount(band); ++line)
            h += lineHeightOf(band, line);
        // Padding of kPadMm is added above the first line and below the last.
        return h + 2 * px(kPadMm);
    }

    void paint(QPainter &painter, const ReportBand &band, const BandLook &look, const QStringList &texts, double y, double h)
    {
        const QRectF rect(0, y, m_width, h);
        // An invalid or white colour is not filled, so the page shows through.
        if (look.color.isValid() && look.color != QColor(Qt::white))
            painter.fillRect(rect, look.color);
        if (look.framed) {
            QPen pen(Qt::black);
            pen.setWidthF(px(0.25));
            painter.setPen(pen);
            painter.drawRect(rect);
        }
        painter.setPen(Qt::black);
        // The first line starts below the top padding, and each following line starts one line
        // height below the one before it.
        double lineTop = y + px(kPadMm);
        for (int line = 0; line < lineCount(band); ++line) {
            // The texts of a line stand on one baseline, whatever their sizes.
            double ascent = 0;
            // The ascent is taken from every label on the line, including empty ones, so the
            // baseline stays in place when a text is empty.
            for (const ReportLabel &l : band.labels)
                if (l.line == line)
                    ascent = qMax(ascent, entryOf(fontFor(l)).ascent);
            for (const Slot &slot : layoutLine(band, line, texts)) {
                painter.setFont(fontOf(slot.font));
                painter.drawText(QPointF(slot.x, lineTop + ascent), slot.text);
            }
            lineTop += lineHeightOf(band, line);
        }
    }

private:
    struct Slot
    {
        ReportFont font;
        QString text;
        double x = 0;
        double width = 0;
    };

    // A 1.5 mm margin is kept inside the band on both the left and the right.
    double inset() const { return px(1.5); }
    double textWidth() const { return m_width - 2 * inset(); }

    static int lineCount(const ReportBand &band)
    {
        // Always at least one line, so a band without labels still takes up height.
        int lines = 1;
        for (const ReportLabel &l : band.labels)
            lines = qMax(lines, l.line + 1);
        return lines;
    }

    double lineHeightOf(const ReportBand &band, int line)
    {
        double lh = 0;
        for (const ReportLabel &l : band.labels)
            if (l.line == line)
                lh = qMax(lh, lineHeight(fontFor(l)));
        // A line whose labels are all on other lines takes the height of a 9 pt Sans line.
        return lh > 0 ? lh : lineHeight(ReportFont{ReportFace::Sans, 9, false});
    }

    // Applies the per-run size computed in the constructor for a fixed-pitch label; any other
    // label keeps its own font.
    ReportFont fontFor(const ReportLabel &label) const
    {
        ReportFont f = label.font;
        for (const auto &[l, size] : m_fixedSizes)
            if (l == &label)
                f.pointSize = size;
        return f;
    }

    // Places the texts of one line: left ones from the left edge, right ones
    // from the right edge, a centred one in the middle of what is left. A text
    // that does not fit its room is set smaller, and cut only below the
    // smallest size, so no two texts are ever painted over each other.
    std::vector<Slot> layoutLine(const ReportBand &band, int line, const QStringList &texts)
    {
        std::vector<Slot> left, centre, right;
        for (qsizetype i = 0; i < band.labels.size(); ++i) {
            const ReportLabel &l = band.labels.at(i);
            // Empty texts take neither room nor a gap.
            if (l.line != line || texts.at(i).isEmpty())
                continue;
            Slot slot{fontFor(l), texts.at(i)};
            slot.width = advanceOf(slot.font, slot.text);
            (l.alignment & Qt::AlignRight ? right : l.alignment & Qt::AlignHCenter ? centre : left).push_back(slot);
        }
        const double gap = px(3);
        const double lo = inset();
        const double hi = inset() + textWidth();
        // The left row may use the whole text width. The right row then gets only what the left
        // row leaves, so left texts win.
        fitRow(left, hi - lo, gap);
        double x = lo;
        for (Slot &s : left) {
            s.x = x;
            x += s.width + gap;
        }
        // x already includes one gap after the last left text, so leftEnd keeps that gap from the
        // next text.
        const double leftEnd = left.empty() ? lo : x;
        fitRow(right, hi - leftEnd, gap);
        x = hi;
        for (auto it = right.rbegin(); it != right.rend(); ++it) {
            x -= it->width;
            it->x = x;
            x -= gap;
        }
        // The loop subtracts a gap after the leftmost right text, so that gap is added back to
        // give its left edge.
        const double rightStart = right.empty() ? hi : x + gap;
        double from = leftEnd;
        for (Slot &s : centre) {
            // A centred text may run from its left neighbour up to one gap before the right row.
            const double room = (right.empty() ? hi : rightStart - gap) - from;
            fit(s, room);
            // The text is centred on the band's middle but clamped between from and the last x at
            // which it still fits. qMax keeps the upper bound from dropping below from when the
            // room is smaller than the text.
            s.x = qBound(from, lo + textWidth() / 2 - s.width / 2, qMax(from, from + room - s.width));
            from = s.x + s.width + gap;
        }
        // Painting order is left, centre, right. The layout keeps these from overlapping.
        std::vector<Slot> all = std::move(left);
        all.insert(all.end(), centre.begin(), centre.end());
        all.insert(all.end(), right.begin(), right.end());
        return all;
    }

    // Sets the texts of a row smaller, all alike, until they fit `room`.
    void fitRow(std::vector<Slot> &row, double room, double gap)
    {
        if (row.empty())
            return;
        // The total is every width plus one gap between each pair of neighbours.
        double total = gap * double(row.size() - 1);
        for (const Slot &s : row)
            total += s.width;
        if (total <= room)
            return;
        // Only the texts shrink; the gaps stay fixed. Example: room 100, gap 10, two texts of 60:
        // share = (100 − 10) / (130 − 10) = 0.75, so each text is fitted into 45.
        const double share = (room - gap * double(row.size() - 1)) / (total - gap * double(row.size() - 1));
        for (Slot &s : row)
            fit(s, s.width * share);
    }

    void fit(Slot &s, double room)
    {
        // The 0.01 allows for rounding between measurements.
        if (s.width <= room + 0.01)
            return;
        qCDebug(lcReports) << "A report text is set smaller to fit its room:" << s.text;
        // The size is scaled by room over width, rounded down to 0.1 pt, and kept at kSmallestPt
        // or above. Text width does not scale exactly with size, so the text is measured again.
        s.font.pointSize = qMax(kSmallestPt, std::floor(s.font.pointSize * room / s.width * 10) / 10);
        s.width = advanceOf(s.font, s.text);
        // Still too wide at the smallest size, so the text is cut with an ellipsis. m_warned makes
        // this warning appear once per BandPainter.
        if (s.width > room) {
            if (!m_warned) {
                m_warned = true;
                qCWarning(lcReports) << "A report text does not fit its line even at" << kSmallestPt << "pt and is cut:" << s.text;
            }
            s.text = QFontMetricsF(fontOf(s.font), &m_device).elidedText(s.text, Qt::ElideRight, qMax(0.0, room));
            s.width = advanceOf(s.font, s.text);
        }
    }

    double advanceOf(const ReportFont &f, const QString &text)
    {
        return QFontMetricsF(fontOf(f), &m_device).horizontalAdvance(text);
    }

    // Fonts and their line heights are made once per run: a year's report asks
    // for them on every band.
    const QFont &fontOf(const ReportFont &f) { return entryOf(f).font; }
    double lineHeight(const ReportFont &f) { return entryOf(f).height; }

    struct FontKey
    {
        int face;
        double pointSize;
        bool underline;
        bool operator==(const FontKey &) const = default;
    };
    struct FontEntry
    {
        FontKey key;
        QFont font;
        double height;
        double ascent;
    };

    // A linear lookup keyed by face, size and underline. Returned references stay valid because
    // m_fonts is a deque.
    const FontEntry &entryOf(const ReportFont &f)
    {
        const FontKey key{int(f.face), f.pointSize, f.underline};
        for (const FontEntry &e : m_fonts)
            if (e.key == key)
                return e;
        // The style hint and fixed pitch guide Qt's font substitution when the named family is not
        // installed.
        QFont font(f.face == ReportFace::Mono ? QStringLiteral("Liberation Mono") : QStringLiteral("Liberation Sans"));
        font.setStyleHint(f.face == ReportFace::Mono ? QFont::TypeWriter : QFont::SansSerif);
        font.setFixedPitch(f.face == ReportFace::Mono);
        font.setPointSizeF(f.pointSize);
        font.setUnderline(f.underline);
        const QFontMetricsF metrics(font, &m_device);
        // The line height is the font's line spacing, leading included, measured on this device.
        m_fonts.push_back({key, font, metrics.lineSpacing(), metrics.ascent()});
        return m_fonts.back();
    }

    static constexpr double kPadMm = 0.7;
    static constexpr double kSmallestPt = 4;

    QPaintDevice &m_device;
    double m_width;
    std::vector<std::pair<const ReportLabel *, double>> m_fixedSizes;
    std::deque<FontEntry> m_fonts; // a deque keeps handed-out fonts in place
    bool m_warned = false;
};

// Where laid-out pages go: painted on a device as they come, or kept.
class PageCanvas
{
public:
    virtual ~PageCanvas() = default;
    // PageSink calls begin after it has built the BandPainter, so a canvas can keep it for
    // painting.
    virtual bool begin(BandPainter &bands, QString *error) = 0;
    virtual bool end(QString *error) = 0;
    virtual void band(const ReportBand &band, const BandLook &look, const QStringList &texts, double y, double h) = 0;
    virtual void newPage() = 0;
};

// Breaks the bands into pages. Bands wait until the next one arrives, so a
// group heading goes to a new page with its first detail line and a group
// footer with its last one.
class PageSink final : public BandSink
{
public:
    // The caller owns the painter optional, so the painter outlives the sink and ReportPages can
    // still paint with the same measures after layout.
    PageSink(BandedReport &report, QPagedPaintDevice &device, const QDateTime &printedAt, PageCanvas &canvas,
             std::optional<BandPainter> &painter)
        : m_report(report)
        , m_device(device)
        , m_printedAt(printedAt)
        , m_canvas(canvas)
        , m_painter(painter)
    {
    }

    bool begin(QString *error) override
    {
        // Built at begin, not in the constructor, so it measures the device with the page layout
        // already applied.
        m_painter.emplace(m_report, m_device, m_device.width());
        if (!m_canvas.begin(*m_painter, error))
            return false;
        m_height = m_device.height();
        // The footer is measured once; its height is kept free at the bottom of every page.
        m_footerHeight = m_painter->bandHeight(m_report.pageFooter);
        startPage();
        return true;
    }

    void band(const ReportBand &band, const BandLook &look, const QStringList &texts) override
    {
        Held held{&band, look, texts, m_painter->bandHeight(band), {}};
        // The texts a group header repeats on a continuation page are its own texts unless the
        // band supplies continuedTexts.
        if (band.role == ReportBand::Role::GroupHeader)
            held.continued = band.continuedTexts ? band.continuedTexts(texts) : texts;
        // A band joins the held group when it follows a group header or is itself a group footer.
        // Example: header, detail1, detail2, footer places [header, detail1] when detail2 arrives,
        // then [detail2, footer] at the end.
        const bool kept = !m_held.empty()
            && (m_held.back().band->role == ReportBand::Role::GroupHeader || band.role == ReportBand::Role::GroupFooter);
        if (!m_held.empty() && !kept) {
            place(m_held);
            m_held.clear();
        }
        m_held.push_back(std::move(held));
    }

    bool end(QString *error) override
    {
        // Places whatever is still held, then prints the last page's footer before the canvas
        // ends.
        if (!m_held.empty())
            place(m_held);
        m_held.clear();
        finishPage();
        return m_canvas.end(error);
    }

    // Counts every page started, the first one included.
    int pages() const override { return m_page; }

private:
    struct Held
    {
        const ReportBand *band;
        BandLook look;
        QStringList texts;
        double height;
        QStringList continued; // of a group heading
    };

    // The y at which the page footer starts.
    double bottom() const { return m_height - m_footerHeight; }

    void place(const std::vector<Held> &group)
    {
        const ReportBand::Role first = group.front().band->role;
        // A group that starts with a header or an Other band ends the previous heading, so an old
        // header cannot be repeated above a new group.
        if (first == ReportBand::Role::GroupHeader || first == ReportBand::Role::Other)
            m_heading.reset();
        double total = 0;
        for (const Held &h : group)
            total += h.height;
        // A group moves to a new page only when the current page already has bands. A group taller
        // than a page is then broken band by band below.
        if (m_pageHasBands && (group.front().look.startNewPage || m_y + total > bottom()))
            breakPage();
        for (const Held &h : group) {
            // A separator at the top of a page separates nothing.
            if (h.band->labels.isEmpty() && !m_pageHasBands)
                continue;
            if (m_pageHasBands && m_y + h.height > bottom())
                breakPage(); // a group taller than a page
            m_canvas.band(*h.band, h.look, h.texts, m_y, h.height);
            m_y += h.height;
            m_pageHasBands = true;
            // A header is remembered for repeating after a break. Details keep it, and any other
            // role ends it.
            if (h.band->role == ReportBand::Role::GroupHeader)
                m_heading = h;
            else if (h.band->role != ReportBand::Role::Detail)
                m_heading.reset();
        }
    }

    void breakPage()
    {
        finishPage();
        m_canvas.newPage();
        startPage();
        // The heading is repeated with its continued texts and with startNewPage off, so it cannot
        // cause another break.
        if (m_heading) {
            m_canvas.band(*m_heading->band, BandLook{m_heading->look.color, m_heading->look.framed, false},
                          m_heading->continued, m_y, m_heading->height);
            m_y += m_heading->height;
        }
    }

    void startPage()
    {
        // Pages are numbered from 1. The header sits at y 0, and bands start 2 mm below it.
        ++m_page;
        ReportBand &header = m_report.pageHeader;
        const QStringList texts = printTexts(header, m_report, m_page, m_printedAt);
        const double h = m_painter->bandHeight(header);
        m_canvas.band(header, BandLook{header.color, header.framed, false}, texts, 0, h);
        m_y = h + m_painter->px(2);
        m_pageHasBands = false;
    }

    void finishPage()
    {
        ReportBand &footer = m_report.pageFooter;
        const QStringList texts = printTexts(footer, m_report, m_page, m_printedAt);
        // The footer uses the height measured in begin, at bottom(), so it always fits the space
        // kept for it.
        m_canvas.band(footer, BandLook{footer.color, footer.framed, false}, texts, bottom(), m_footerHeight);
    }

    BandedReport &m_report;
    QPagedPaintDevice &m_device;
    QDateTime m_printedAt;
    PageCanvas &m_canvas;
    std::optional<BandPainter> &m_painter;
    std::vector<Held> m_held;
    std::optional<Held> m_heading; // of the group whose lines are printing
    double m_height = 0;
    double m_footerHeight = 0;
    double m_y = 0;
    bool m_pageHasBands = false;
    int m_page = 0;
};

// Paints each band on the device as it is placed: only the page at hand is held.
class DeviceCanvas final : public PageCanvas
{
public:
    explicit DeviceCanvas(QPagedPaintDevice &device) : m_device(device) {}

    // Keeps the BandPainter that PageSink built, and opens the device for painting.
    bool begin(BandPainter &bands, QString *error) override
    {
        m_bands = &bands;
        if (m_painter.begin(&m_device))
            return true;
        if (error)
            *error = QStringLiteral("The printer or file could not be opened.");
        return false;
    }
    bool end(QString *error) override
    {
        // A device that fails to finish its output is reported as a write failure.
        if (m_painter.end())
            return true;
        if (error)
            *error = QStringLiteral("The report could not be written.");
        return false;
    }

    void band(const ReportBand &band, const BandLook &look, const QStringList &texts, double y, double h) override
    {
        m_bands->paint(m_painter, band, look, texts, y, h);
    }
    void newPage() override { m_device.newPage(); }

private:
    QPagedPaintDevice &m_device;
    QPainter m_painter;
    BandPainter *m_bands = nullptr;
};

// Keeps each page's bands (which band, its look, its texts, its place) in a
// file, one record a page, for ReportPages.
class RecordingCanvas final : public PageCanvas
{
public:
    // offsets is ReportPages' own list, filled as pages are written.
    RecordingCanvas(const BandedReport &report, QFile &file, std::vector<qint64> &offsets)
        : m_report(report)
        , m_file(file)
        , m_offsets(offsets)
    {
    }

    bool begin(BandPainter &, QString *) override
    {
        // The first offset is where the first page will begin in the file.
        m_offsets = {m_file.pos()};
        return true;
    }
    bool end(QString *error) override
    {
        // The last page is written through newPage, which also appends its end offset, so offsets
        // ends up with one entry more than there are pages.
        newPage();
        if (m_file.flush() && m_failure.isEmpty())
            return true;
        if (error)
            *error = QStringLiteral("The preview pages could not be kept: ")
                + (m_failure.isEmpty() ? m_file.errorString() : m_failure);
        return false;
    }
    void band(const ReportBand &band, const BandLook &look, const QStringList &texts, double y, double h) override
    {
        // Each record holds band id, RGBA colour, frame, texts, y and height; paintPage reads them
        // back in the same order.
        m_stream << qint32(idOf(band)) << look.color.rgba() << look.framed << texts << y << h;
    }
    void newPage() override
    {
        // Only the first write failure is kept; end() reports it.
        if (m_file.write(m_page) != m_page.size() && m_failure.isEmpty())
            m_failure = m_file.errorString();
        m_offsets.push_back(m_file.pos());
        m_page.clear();
        // The stream's buffer keeps its own position, so it is set back to the start of the
        // emptied page.
        m_stream.device()->seek(0);
    }

private:
    // Ids are −1 for the page header, −2 for the footer, and otherwise the band's index in
    // subDetails. paintPage maps them back against the same report, so that report and its bands
    // must stay as they were.
    int idOf(const ReportBand &band) const
    {
        if (&band == &m_report.pageHeader)
            return -1;
        if (&band == &m_report.pageFooter)
            return -2;
        return int(&band - m_report.subDetails.data());
    }

    const BandedReport &m_report;
    QFile &m_file;
    std::vector<qint64> &m_offsets;
    QByteArray m_page;
    QDataStream m_stream{&m_page, QIODevice::WriteOnly};
    QString m_failure;
};

} // namespace

struct ReportPages::Private
{
    BandedReport *report = nullptr;
    QPagedPaintDevice *device = nullptr;
    std::optional<BandPainter> painter;
    QTemporaryFile file;
    std::vector<qint64> offsets; // where each page starts, and where the last one ends
    QRectF pageRect;
    QRectF paintRect;
    // Set from the device by layout(); 72 only before that.
    int resolution = 72;
};

ReportPages::ReportPages() : d(std::make_unique<Private>()) {}
ReportPages::~ReportPages() = default;

std::unique_ptr<ReportPages> ReportPages::layout(BandedReport &report, QPagedPaintDevice &device, const QDateTime &printedAt,
                                                 QString *error, const ReportProgress &progress)
{
    std::unique_ptr<ReportPages> pages(new ReportPages);
    Private &d = *pages->d;
    d.report = &report;
    d.device = &device;
    // The file is opened before any report handler runs, so a failure here costs nothing.
    if (!d.file.open()) {
        if (error)
            *error = QStringLiteral("The preview pages could not be kept: ") + d.file.errorString();
        return nullptr;
    }
    // Both rectangles are in pixels at the device's horizontal logical dpi. paintRect is the area
    // the bands are placed in.
    const int dpi = device.logicalDpiX();
    d.resolution = dpi;
    d.pageRect = device.pageLayout().fullRectPixels(dpi);
    d.paintRect = device.pageLayout().paintRectPixels(dpi);
    RecordingCanvas canvas(report, d.file, d.offsets);
    PageSink sink(report, device, printedAt, canvas, d.painter);
    const std::optional<ReportRun> run = drive(report, sink, printedAt, error, progress);
    if (!run)
        return nullptr;
    // A report that printed nothing never began the sink, and count() is then 0.
    if (!run->produced)
        d.offsets.clear();
    return pages;
}

int ReportPages::count() const
{
    // There is one more offset than pages: four entries make three pages.
    return d->offsets.empty() ? 0 : int(d->offsets.size()) - 1;
}

QRectF ReportPages::pageRect() const
{
    return d->pageRect;
}

QRectF ReportPages::paintRect() const
{
    return d->paintRect;
}

int ReportPages::resolution() const
{
    return d->resolution;
}

bool ReportPages::paintPage(int index, QPainter &painter) const
{
    // Fails for an index out of range, for a run that never built its painter, or when the file
    // cannot seek.
    if (index < 0 || index >= count() || !d->painter || !d->file.seek(d->offsets.at(index)))
        return false;
    // A page's bytes lie between its own offset and the next one.
    const QByteArray page = d->file.read(d->offsets.at(index + 1) - d->offsets.at(index));
    QDataStream in(page);
    painter.save();
    // Band positions were recorded from the top of the paint area, so painting starts at its
    // corner.
    painter.translate(d->paintRect.topLeft());
    while (!in.atEnd()) {
        qint32 id = 0;
        QRgb color = 0;
        bool framed = false;
        QStringList texts;
        double y = 0, h = 0;
        in >> id >> color >> framed >> texts >> y >> h;
        if (in.status() != QDataStream::Ok)
            break;
        const ReportBand *band = id == -1 ? &d->report->pageHeader
            : id == -2                    ? &d->report->pageFooter
            : id >= 0 && size_t(id) < d->report->subDetails.size() ? &d->report->subDetails.at(size_t(id))
                                                                     : nullptr;
        // An unknown id, or a text count that does not match the band's labels, is skipped,
        // because paint() looks up texts by label index.
        if (band && texts.size() == band->labels.size())
            d->painter->paint(painter, *band, BandLook{QColor::fromRgba(color), framed, false}, texts, y, h);
    }
    painter.restore();
    // True only when every record on the page read completely.
    return in.status() == QDataStream::Ok;
}

// Returns the first sub-detail band with that name, or nullptr when there is none.
ReportBand *BandedReport::band(const QString &name)
{
    for (ReportBand &b : subDetails)
        if (b.name == name)
            return &b;
    return nullptr;
}

void ReportEngine::applyPageSetup(const BandedReport &report, QPagedPaintDevice &device)
{
    device.setPageLayout(pageLayout(report, device.pageLayout()));
}

// keepPaper and keepOrientation keep the layout's own paper and orientation. The margins always
// come from the report, in millimetres, and the minimum margins are cleared so that small report
// margins are still accepted.
QPageLayout ReportEngine::pageLayout(const BandedReport &report, QPageLayout layout, bool keepPaper, bool keepOrientation)
{
    if (report.pageSize && !keepPaper)
        layout.setPageSize(*report.pageSize);
    if (!keepOrientation)
        layout.setOrientation(report.orientation);
    layout.setUnits(QPageLayout::Millimeter);
    layout.setMinimumMargins(QMarginsF());
    layout.setMargins(report.marginsMm);
    return layout;
}

std::optional<ReportRun> ReportEngine::paint(BandedReport &report, QPagedPaintDevice &device, const QDateTime &printedAt,
                                             QString *error, const ReportProgress &progress)
{
    DeviceCanvas canvas(device);
    // The painter lives in this frame for the whole of drive, which is all the time DeviceCanvas
    // uses it.
    std::optional<BandPainter> painter;
    PageSink sink(report, device, printedAt, canvas, painter);
    return drive(report, sink, printedAt, error, progress);
}

std::optional<ReportRun> ReportEngine::lines(BandedReport &report, const std::function<void(const QString &)> &sink,
                                             QString *error)
{
    TextSink text(sink);
    // Text output takes the current time as its print time, reports no progress, and counts no
    // pages.
    return drive(report, text, QDateTime::currentDateTime(), error, {});
}
