#include "reportengine.h"

#include "patternformat.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPagedPaintDevice>
#include <QPainter>

#include <deque>

namespace {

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
    virtual bool begin(QString *error) = 0;
    virtual void band(const ReportBand &band, const BandLook &look, const QStringList &texts) = 0;
    virtual bool end(QString *error) = 0;
    virtual int pages() const { return 0; }
};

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
    report.error.clear();
    ReportRun run;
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
        const BandLook look{band.color, band.framed, band.startNewPage};
        sink.band(band, look, printTexts(band, report, 0, printedAt));
    };
    const int expected = report.expectedRecords ? report.expectedRecords() : 0;
    bool cancelled = false;
    while (report.error.isEmpty() && !cancelled && report.needData && report.needData()) {
        for (ReportBand &band : report.subDetails) {
            if (!report.error.isEmpty())
                break;
            if (!band.needData) {
                printBand(band);
                continue;
            }
            while (report.error.isEmpty() && band.needData())
                printBand(band);
        }
        ++run.records;
        if (progress && !progress(run.records, expected))
            cancelled = true;
    }
    QString endError;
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
        if (texts.isEmpty())
            m_sink(QString());
        for (const QString &t : texts)
            m_sink(t);
    }
    bool end(QString *) override { return true; }

private:
    const std::function<void(const QString &)> &m_sink;
};

class PageSink final : public BandSink
{
public:
    PageSink(BandedReport &report, QPagedPaintDevice &device, const QDateTime &printedAt)
        : m_report(report)
        , m_device(device)
        , m_printedAt(printedAt)
    {
    }

    bool begin(QString *error) override
    {
        if (!m_painter.begin(&m_device)) {
            if (error)
                *error = QStringLiteral("The printer or file could not be opened.");
            return false;
        }
        m_width = m_device.width();
        m_height = m_device.height();
        m_footerHeight = bandHeight(m_report.pageFooter, printTexts(m_report.pageFooter, m_report, 1, m_printedAt));
        startPage();
        return true;
    }

    void band(const ReportBand &band, const BandLook &look, const QStringList &texts) override
    {
        const double h = bandHeight(band, texts);
        const bool pageHasBands = m_y > m_bodyTop;
        if (pageHasBands && (look.startNewPage || m_y + h > m_height - m_footerHeight)) {
            finishPage();
            m_device.newPage();
            startPage();
        }
        draw(band, look, texts, m_y, h);
        m_y += h;
    }

    bool end(QString *error) override
    {
        finishPage();
        if (!m_painter.end()) {
            if (error)
                *error = QStringLiteral("The report could not be written.");
            return false;
        }
        return true;
    }

    int pages() const override { return m_page; }

private:
    double px(double mm) const { return mm * m_device.logicalDpiY() / 25.4; }

    // Fonts and their line heights are made once per run: a year's report asks
    // for them on every band.
    const QFont &fontOf(const ReportFont &f) const
    {
        const FontKey key{int(f.face), f.pointSize, f.underline};
        for (const auto &[k, font, height] : m_fonts)
            if (k == key)
                return font;
        QFont font(f.face == ReportFace::Mono ? QStringLiteral("Liberation Mono") : QStringLiteral("Liberation Sans"));
        font.setStyleHint(f.face == ReportFace::Mono ? QFont::TypeWriter : QFont::SansSerif);
        font.setFixedPitch(f.face == ReportFace::Mono);
        font.setPointSizeF(f.pointSize);
        font.setUnderline(f.underline);
        m_fonts.push_back({key, font, QFontMetricsF(font, &m_device).lineSpacing()});
        return m_fonts.back().font;
    }

    double lineHeight(const ReportFont &f) const
    {
        fontOf(f);
        const FontKey key{int(f.face), f.pointSize, f.underline};
        for (const auto &entry : m_fonts)
            if (entry.key == key)
                return entry.height;
        return 0;
    }

    // Lines of a band, each as high as its largest font, plus a little air.
    double bandHeight(const ReportBand &band, const QStringList &) const
    {
        int lines = 1;
        for (const ReportLabel &l : band.labels)
            lines = qMax(lines, l.line + 1);
        double h = 0;
        for (int line = 0; line < lines; ++line) {
            double lh = 0;
            for (const ReportLabel &l : band.labels)
                if (l.line == line)
                    lh = qMax(lh, lineHeight(l.font));
            h += lh > 0 ? lh : lineHeight(ReportFont{ReportFace::Sans, 9, false});
        }
        return h + 2 * px(kPadMm);
    }

    void draw(const ReportBand &band, const BandLook &look, const QStringList &texts, double y, double h)
    {
        const QRectF rect(0, y, m_width, h);
        if (look.color.isValid() && look.color != QColor(Qt::white))
            m_painter.fillRect(rect, look.color);
        if (look.framed) {
            QPen pen(Qt::black);
            pen.setWidthF(px(0.25));
            m_painter.setPen(pen);
            m_painter.drawRect(rect);
        }
        m_painter.setPen(Qt::black);
        const double inset = px(1.5);
        const double textWidth = m_width - 2 * inset;
        double lineTop = y + px(kPadMm);
        int lines = 1;
        for (const ReportLabel &l : band.labels)
            lines = qMax(lines, l.line + 1);
        for (int line = 0; line < lines; ++line) {
            double lh = 0;
            for (qsizetype i = 0; i < band.labels.size(); ++i) {
                const ReportLabel &l = band.labels.at(i);
                if (l.line != line)
                    continue;
                QFont font = fontOf(l.font);
                lh = qMax(lh, lineHeight(l.font));
                const QString &text = texts.at(i);
                if (l.fitWidth) {
                    const double advance = QFontMetricsF(font, &m_device).horizontalAdvance(text);
                    if (advance > textWidth)
                        font.setPointSizeF(qMax(4.0, l.font.pointSize * textWidth / advance));
                }
                m_painter.setFont(font);
                m_painter.drawText(QRectF(inset, lineTop, textWidth, lineHeight(l.font)),
                                   int(l.alignment | Qt::AlignVCenter) | Qt::TextDontClip, text);
            }
            lineTop += lh > 0 ? lh : lineHeight(ReportFont{ReportFace::Sans, 9, false});
        }
    }

    void startPage()
    {
        ++m_page;
        m_y = 0;
        ReportBand &header = m_report.pageHeader;
        const QStringList texts = printTexts(header, m_report, m_page, m_printedAt);
        const double h = bandHeight(header, texts);
        draw(header, BandLook{header.color, header.framed, false}, texts, 0, h);
        m_y = h + px(2);
        m_bodyTop = m_y;
    }

    void finishPage()
    {
        ReportBand &footer = m_report.pageFooter;
        const QStringList texts = printTexts(footer, m_report, m_page, m_printedAt);
        draw(footer, BandLook{footer.color, footer.framed, false}, texts, m_height - m_footerHeight, m_footerHeight);
    }

    static constexpr double kPadMm = 0.7;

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
    };

    BandedReport &m_report;
    QPagedPaintDevice &m_device;
    QDateTime m_printedAt;
    QPainter m_painter;
    double m_width = 0;
    double m_height = 0;
    double m_footerHeight = 0;
    double m_y = 0;
    double m_bodyTop = 0;
    int m_page = 0;
    mutable std::deque<FontEntry> m_fonts; // a deque keeps handed-out fonts in place
};

} // namespace

ReportBand *BandedReport::band(const QString &name)
{
    for (ReportBand &b : subDetails)
        if (b.name == name)
            return &b;
    return nullptr;
}

void ReportEngine::applyPageSetup(const BandedReport &report, QPagedPaintDevice &device)
{
    QPageLayout layout = device.pageLayout();
    if (report.pageSize)
        layout.setPageSize(*report.pageSize);
    layout.setOrientation(report.orientation);
    layout.setUnits(QPageLayout::Millimeter);
    layout.setMinimumMargins(QMarginsF());
    layout.setMargins(report.marginsMm);
    device.setPageLayout(layout);
}

std::optional<ReportRun> ReportEngine::paint(BandedReport &report, QPagedPaintDevice &device, const QDateTime &printedAt,
                                             QString *error, const ReportProgress &progress)
{
    PageSink sink(report, device, printedAt);
    return drive(report, sink, printedAt, error, progress);
}

std::optional<ReportRun> ReportEngine::lines(BandedReport &report, const std::function<void(const QString &)> &sink,
                                             QString *error)
{
    TextSink text(sink);
    return drive(report, text, QDateTime::currentDateTime(), error, {});
}
