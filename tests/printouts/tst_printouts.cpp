// The printouts over real database files: their band lines, the stored-time
// bounds of a range at both ends of the calendar, and the pages of their PDFs
// read back with pdftotext.
#include "daylines.h"
#include "printoutform.h"
#include "recordquery.h"
#include "stationfolder.h"
#include "tdsrc.h"
#include "testmain.h"

#include <QGuiApplication>
#include <QImage>
#include <QPdfWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>

namespace {

// A program folder with the staff and swipes of one case. Swipes are written
// "card yyyy-MM-dd HH:mm:ss MODE".
class Station
{
public:
    // m_folder is declared before m_ds, so it is built first and can hand its folder to m_ds in
    // the initialiser list. Staff rows go into the src database and swipes into the att one; any
    // failure stops the whole run through qFatal.
    Station(const QStringList &staff, const QStringList &swipes)
        : m_ds(m_folder.folder())
    {
        if (!m_folder.isValid() || !m_ds.open())
            qFatal("cannot open a station folder");
        for (const QString &person : staff)
            exec(m_ds.src(), QStringLiteral("INSERT INTO staffs (CARDNO, NAME) VALUES (?, ?)"),
                 {person.section(QLatin1Char(' '), 0, 0).toInt(), person.section(QLatin1Char(' '), 1)});
        for (const QString &swipe : swipes) {
            const QStringList f = swipe.split(QLatin1Char(' '));
            const QString mode = f.value(3);
            // IN, OUT and CLOCK map to modes 1, 2 and 0; any other word is read as a number, so a
            // missing mode becomes 0.
            const int m = mode == QLatin1String("IN") ? 1 : mode == QLatin1String("OUT") ? 2 : mode == QLatin1String("CLOCK") ? 0 : mode.toInt();
            // SYSTIME is written as date, time and .000 milliseconds; SITE and READER are the same
            // for every swipe.
            exec(m_ds.att(), QStringLiteral("INSERT INTO recorder (SYSTIME, SITE, CARDNO, MODE, READER) VALUES (?, 255, ?, ?, 1)"),
                 {f.value(1) + QLatin1Char(' ') + f.value(2) + QStringLiteral(".000"), f.value(0).toInt(), m});
        }
    }

    QSqlDatabase att() const { return m_ds.att(); }
    QSqlDatabase src() const { return m_ds.src(); }
    QString folder() const { return m_folder.folder(); }
    QString path(const QString &name) const { return m_folder.path(name); }

private:
    // Binds the values positionally in order, one for each ? in sql.
    static void exec(QSqlDatabase db, const QString &sql, const QVariantList &values)
    {
        QSqlQuery q(db);
        q.prepare(sql);
        for (const QVariant &v : values)
            q.addBindValue(v);
        if (!q.exec())
            qFatal("fixture: %s", qPrintable(q.lastError().text()));
    }

    StationFolder m_folder;
    Tdsrc m_ds;
};

// Both dates are set to midnight; the rows of rangeBoundsAtCalendarEnds show which swipes at the
// following midnight such a range still takes. Record format 3 is the starting point that the fmt=
// options and pageGeometry override.
ReportScope rangeScope(const QString &from, const QString &to)
{
    ReportScope s;
    s.datePreset = DatePreset::Range;
    s.fromDate = QDateTime(QDate::fromString(from, Qt::ISODate), QTime(0, 0));
    s.toDate = QDateTime(QDate::fromString(to, Qt::ISODate), QTime(0, 0));
    s.setRecordFormat(3);
    return s;
}

// Collects every line the engine emits for the form. A failed run adds one ERROR line carrying the
// message, so a QCOMPARE of the lines shows why it failed; produced is false when the run fails or
// reports nothing produced.
QStringList linesOf(PrintoutForm &form, bool *produced = nullptr)
{
    QStringList lines;
    QString error;
    const std::optional<ReportRun> run =
        ReportEngine::lines(form.report(), [&lines](const QString &line) { lines << line; }, &error);
    if (!run)
        lines << QStringLiteral("ERROR ") + error;
    if (produced)
        *produced = run && run->produced;
    return lines;
}

// Runs an external tool for at most 60 seconds. A timeout or a non-zero exit returns a FAILED text
// with the tool's error output instead of stopping the test, so later text checks fail and print
// it.
QString tool(const QString &program, const QStringList &arguments)
{
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return QStringLiteral("FAILED %1 %2").arg(program, QString::fromUtf8(p.readAllStandardError()));
    return QString::fromUtf8(p.readAllStandardOutput());
}

int pageCount(const QString &pdf)
{
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(tool(QStringLiteral("pdfinfo"), {pdf}));
    // Returns -1 when pdfinfo printed no Pages line, for instance when tool returned its FAILED
    // text.
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// The words of one page, blanks squeezed, so layout spacing does not matter.
QString pageText(const QString &pdf, int page)
{
    // -f and -l both name the same page, so only that page is extracted; - sends the text to
    // standard output.
    const QString text = tool(QStringLiteral("pdftotext"),
                              {QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"), QString::number(page), pdf,
                               QStringLiteral("-")});
    return text.simplified();
}

QString writePdf(PrintoutForm &form, const QString &path, const QPageSize &paper = QPageSize(QPageSize::A4))
{
    QPdfWriter writer(path);
    writer.setPageSize(paper); // the printer's paper, which most forms keep
    // Runs after setPageSize, so the form's own page setup is applied over the paper chosen here.
    ReportEngine::applyPageSetup(form.report(), writer);
    QString error;
    // The fixed print time makes the footer predictable; pageBreaks expects Printed on 1/Feb/2004
    // 10:00:00. An empty string means success, otherwise the engine's error is returned for
    // QCOMPARE to show.
    const std::optional<ReportRun> run = ReportEngine::paint(form.report(), writer, QDateTime(QDate(2004, 2, 1), QTime(10, 0)), &error);
    return run ? QString() : error;
}

// One word of a rendered page, in points from the page's top left corner.
struct Word
{
    QRectF box;
    QString text;
};

// A row of words that share a baseline, left to right.
struct TextLine
{
    QList<Word> words;
    // Joins the words with single spaces, so text checks ignore the gaps between them.
    QString text() const
    {
        QStringList t;
        for (const Word &w : words)
            t << w.text;
        return t.join(QLatin1Char(' '));
    }
    // Every TextLine made by lines() holds at least one word, and once lines() has sorted it the
    // first word is the leftmost.
    double top() const { return words.first().box.top(); }
};

struct RenderedPage
{
    QSizeF size;
    QList<Word> words;

    // Words grouped into rows by their vertical centre, top to bottom.
    QList<TextLine> lines() const
    {
        // Sorting by centre first puts each row's words next to each other, so a single pass can
        // group them.
        QList<Word> sorted = words;
        std::sort(sorted.begin(), sorted.end(), [](const Word &a, const Word &b) {
            return a.box.center().y() != b.box.center().y() ? a.box.center().y() < b.box.center().y()
                                                            : a.box.left() < b.box.left();
        });
        QList<TextLine> rows;
        for (const Word &w : sorted) {
            // A word joins the current row when its centre is within 1.5 pt of the centre of the
            // row's first word: for a row starting at 100.0, a word centred at 101.2 joins and one
            // at 101.6 starts a new row.
            if (!rows.isEmpty() && qAbs(rows.last().words.first().box.center().y() - w.box.center().y()) < 1.5)
                rows.last().words << w;
            else
                rows << TextLine{{w}};
        }
        // Re-sorts each row by left edge, since words with slightly different centres were added
        // in vertical order, not left to right.
        for (TextLine &row : rows)
            std::sort(row.words.begin(), row.words.end(), [](const Word &a, const Word &b) { return a.box.left() < b.box.left(); });
        return rows;
    }
};

// The word boxes of every page, as pdftotext -bbox-layout reads them.
QList<RenderedPage> wordBoxes(const QString &pdf)
{
    const QString html = tool(QStringLiteral("pdftotext"), {QStringLiteral("-bbox-layout"), pdf, QStringLiteral("-")});
    // One pattern matches either a page tag, with captures 1 and 2 for its size, or a word tag,
    // with captures 3 to 6 for the box and 7 for the text, in document order.
    static const QRegularExpression tag(
        QStringLiteral("<page width=\"([\\d.]+)\" height=\"([\\d.]+)\">|"
                       "<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">([^<]*)</word>"));
    QList<RenderedPage> pages;
    for (QRegularExpressionMatchIterator it = tag.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // A page tag starts a new page; words found before any page tag are dropped.
        if (!m.captured(1).isEmpty()) {
            pages << RenderedPage{QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble()), {}};
        } else if (!pages.isEmpty()) {
            QString text = m.captured(7);
            text.replace(QStringLiteral("&lt;"), QStringLiteral("<")).replace(QStringLiteral("&gt;"), QStringLiteral(">"));
            text.replace(QStringLiteral("&quot;"), QStringLiteral("\"")).replace(QStringLiteral("&apos;"), QStringLiteral("'"));
            // &amp; is decoded last, so an escaped "&amp;lt;" ends up as the text "&lt;" rather
            // than "<".
            text.replace(QStringLiteral("&#39;"), QStringLiteral("'")).replace(QStringLiteral("&amp;"), QStringLiteral("&"));
            pages.last().words << Word{QRectF(QPointF(m.captured(3).toDouble(), m.captured(4).toDouble()),
                                              QPointF(m.captured(5).toDouble(), m.captured(6).toDouble())),
                                       text};
        }
    }
    return pages;
}

// Staff and swipes for page layouts: long names, names that look like format
// placeholders, days of 2 to 11 swipes, persons of CLOCK swipes only, and
// persons of a few or many days, so page ends fall at every kind of band.
std::pair<QStringList, QStringList> layoutFixture()
{
    const QStringList names{"Ann %1 Lee", "Christopher Montgomery-Smyth", "Bea Chan", "Dmitri Alexandrovich Volkov",
                            "Eve", "Fatima Zahra Benali-Idrissi", "Gus %2 Hale %3", "Hiroshi Takahashi-Yamamoto",
                            "Ida Lund", "Jean-Baptiste Delacroix-Mar", "Kim Ng", "Leopold Fitzgerald-Ashworth",
                            "Mia Rossi", "Nikolaos Papadopoulos-Kara"};
    QStringList staff, swipes;
    for (int i = 0; i < names.size(); ++i) {
        // Cards run from 10001, one per name.
        const int card = 10001 + i;
        staff << QStringLiteral("%1 %2").arg(QString::number(card), names.at(i));
        // (i * 5) % 17 + 1 gives between 1 and 17 days: 1 for i = 0, 6 for i = 1 and 17 for i =
        // 10.
        const int days = (i * 5) % 17 + 1;
        for (int d = 0; d < days; ++d) {
            // Start days are staggered by i % 3, so persons begin on 23, 24 or 25 November; the
            // latest day, 10 December for i = 10, stays inside the range that pageGeometry reads.
            const QDate day = QDate(2026, 11, 23).addDays(d + i % 3);
            // 2 + (i + d) % 10 gives between 2 and 11 swipes a day.
            const int n = 2 + (i + d) % 10;
            for (int k = 0; k < n; ++k) {
                // Swipes are 53 minutes 7 seconds apart from 07:i; the eleventh, k = 10, falls 8 h
                // 51 min 10 s later, at most 16:04:10, so still on the same day.
                const QTime t = QTime(7, i).addSecs(k * 53 * 60 + k * 7);
                // Persons 0, 4, 8 and 12 swipe CLOCK only; the others alternate IN and OUT,
                // starting with IN.
                const char *mode = i % 4 == 0 ? "CLOCK" : k % 2 == 0 ? "IN" : "OUT";
                swipes << QStringLiteral("%1 %2 %3 %4").arg(QString::number(card), day.toString(Qt::ISODate),
                                                             t.toString(QStringLiteral("HH:mm:ss")), QLatin1String(mode));
            }
        }
    }
    return {staff, swipes};
}

} // namespace

class TestPrintouts : public QObject
{
    Q_OBJECT

    std::unique_ptr<Station> m_layout; // one folder for every row of the layout table

private Q_SLOTS:
    // Frees the station shared by the pageGeometry rows once all tests have run.
    void cleanupTestCase() { m_layout.reset(); }
    void rangeBoundsAtCalendarEnds_data();
    void rangeBoundsAtCalendarEnds();
    void bandLines_data();
    void bandLines();
    void personGoneIsNotProduced();
    void pageBreaks_data();
    void pageBreaks();
    void longReportRunsOverPages();
    void textsOfOneLineNeverOverlap_data();
    void textsOfOneLineNeverOverlap();
    void pageGeometry_data();
    void pageGeometry();
    void enhancedPrintingColours_data();
    void enhancedPrintingColours();
    void commandWritesPdf_data();
    void commandWritesPdf();
    void commandRefusesPdf_data();
    void commandRefusesPdf();
};

void TestPrintouts::rangeBoundsAtCalendarEnds_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<int>("inRange");
    QTest::addColumn<int>("onFirstDay"); // swipes of the day `from` as the one-day printouts read it

    // The range takes swipes up to and including the midnight after its last day: for 0001-01-01
    // the OUT at 0001-01-02 00:00:00 counts and the one a second later does not, and the one-day
    // reader agrees.
    QTest::newRow("first day of the calendar") << "0001-01-01" << "0001-01-01" << 2 << 2;
    // At the other end no following day exists, yet both swipes of 9999-12-31 are counted,
    // including the one at 23:59:59.
    QTest::newRow("last day of the calendar") << "9999-12-31" << "9999-12-31" << 2 << 2;
    // From 2020-01-01 the range holds the 2020-06-01 swipe and both swipes of 9999-12-31, making
    // 3, while 2020-01-01 itself has no swipe.
    QTest::newRow("up to the last day") << "2020-01-01" << "9999-12-31" << 3 << 0;
    QTest::newRow("the whole calendar") << "0001-01-01" << "9999-12-31" << 6 << 2;
    QTest::newRow("one ordinary day") << "2020-06-01" << "2020-06-01" << 1 << 1;
}

void TestPrintouts::rangeBoundsAtCalendarEnds()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(int, inRange);
    QFETCH(int, onFirstDay);
    const Station station({QStringLiteral("7 Ann")},
                          {QStringLiteral("7 0001-01-01 00:00:00 IN"), QStringLiteral("7 0001-01-02 00:00:00 OUT"),
                           QStringLiteral("7 0001-01-02 00:00:01 OUT"), QStringLiteral("7 2020-06-01 12:00:00 IN"),
                           QStringLiteral("7 9999-12-31 00:00:00 IN"), QStringLiteral("7 9999-12-31 23:59:59 OUT")});
    PersonRecordReader reader(station.att(), rangeScope(from, to));
    // A failed read becomes an empty list, so it shows up as a count of 0.
    QCOMPARE(reader.read(7).value_or(QList<Swipe>()).size(), inRange);
    const auto day = ReadDaySwipes(station.att(), QDate::fromString(from, Qt::ISODate));
    QVERIFY(day);
    // value gives an empty list when the day holds no swipe of card 7.
    QCOMPARE(day->value(7).size(), onFirstDay);
}

void TestPrintouts::bandLines_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("options"); // records=clock|inout, fmt=N, per=N, person=NAME
    QTest::addColumn<QStringList>("staff");
    QTest::addColumn<QStringList>("swipes");
    QTest::addColumn<QStringList>("lines");

    const QStringList ann{QStringLiteral("101 Ann")};
    QStringList eleven;
    for (int i = 0; i < 11; ++i)
        eleven << QStringLiteral("101 2004-01-05 08:%1:00 CLOCK").arg(i, 2, 10, QLatin1Char('0'));
    // With 8 a line, the day's first line holds 8 times and the next holds 3, indented to start
    // under the first time; times are set in pairs with a double space between pairs.
    QTest::newRow("time logs: 11 swipes at 8 a line")
        << int(PrintoutKind::TimeLogs) << "per=8" << ann << eleven
        << QStringList{" [101] Ann (11 record(s))",
                       "  Jan 05, 2004 Mon - 08:00 08:01  08:02 08:03  08:04 08:05  08:06 08:07 ",
                       "                     08:08 08:09  08:10",
                       " No of day(s) = 1 "};
    // Names are text, never format strings.
    QTest::newRow("time logs: a name that reads like placeholders")
        << int(PrintoutKind::TimeLogs) << "per=8" << QStringList{"10001 Ann %1 Lee"} << QStringList{"10001 2004-01-05 08:00:00 IN"}
        << QStringList{" [10001] Ann %1 Lee (1 record(s))", "  Jan 05, 2004 Mon - 08:00", " No of day(s) = 1 "};
    QTest::newRow("total hours: a name that reads like placeholders")
        << int(PrintoutKind::TotalHours) << "fmt=3" << QStringList{"10001 Gus %2 Hale %1"} << QStringList{"10001 2004-01-05 08:00:00 IN"}
        << QStringList{" [10001] Gus %2 Hale %1", "  Jan 05, 2004 Mon - 08:00[IN]                ", " No of day(s) = 1   Total Time=00:00:00 "};
    QTest::newRow("daily individual: a name that reads like placeholders")
        << int(PrintoutKind::DailyIndividual) << "per=6" << QStringList{"10001 Ann %1 Lee %3"} << QStringList{}
        << QStringList{" [10001] Ann %1 Lee %3 (0 record(s))", "  CLOCK  -", "  IN     -", "  OUT    -"};
    // Only the 09:00 CLOCK is of interest, so the IN and OUT swipes drop out of both the count and
    // the line.
    QTest::newRow("time logs: CLOCK records only")
        << int(PrintoutKind::TimeLogs) << "per=8 records=clock" << ann
        << QStringList{"101 2004-01-05 08:00:00 IN", "101 2004-01-05 09:00:00 CLOCK", "101 2004-01-05 17:00:00 OUT"}
        << QStringList{" [101] Ann (1 record(s))", "  Jan 05, 2004 Mon - 09:00", " No of day(s) = 1 "};
    // With IN/OUT records the day runs from the first IN to the last OUT, 08:00 to 17:00, giving
    // 09:00:00.
    QTest::newRow("total hours, IN/OUT: IN IN OUT OUT")
        << int(PrintoutKind::TotalHours) << "records=inout fmt=1" << ann
        << QStringList{"101 2004-01-05 08:00:00 IN", "101 2004-01-05 08:05:00 IN", "101 2004-01-05 12:00:00 OUT",
                       "101 2004-01-05 17:00:00 OUT"}
        << QStringList{" [101] Ann", "  Jan 05, 2004 Mon - 08:00:00[IN]    17:00:00[OUT]   (09:00:00)",
                       " No of day(s) = 1   Total Time=09:00:00 "};
    // With all records, the single swipe of 5 January has no duration, and 6 January runs from the
    // 20:00 IN to the 23:30 CLOCK, 03:30:00, which alone makes up the total.
    QTest::newRow("total hours, all records: a single swipe, then a day over midnight")
        << int(PrintoutKind::TotalHours) << "fmt=1" << ann
        << QStringList{"101 2004-01-05 08:00:00 IN", "101 2004-01-06 20:00:00 IN", "101 2004-01-06 23:30:00 CLOCK"}
        << QStringList{" [101] Ann", "  Jan 05, 2004 Mon - 08:00:00[IN]                   ",
                       "  Jan 06, 2004 Tue - 20:00:00[IN]    23:30:00[CLOCK] (03:30:00)",
                       " No of day(s) = 2   Total Time=03:30:00 "};
    // A day of OUT swipes only shows No record matched; a day with an IN but no OUT shows No OUT
    // and adds nothing to the total.
    QTest::newRow("total hours, IN/OUT: a day with only OUT, a day without OUT")
        << int(PrintoutKind::TotalHours) << "records=inout fmt=1" << ann
        << QStringList{"101 2004-01-05 12:00:00 OUT", "101 2004-01-05 17:00:00 OUT", "101 2004-01-06 08:00:00 IN"}
        << QStringList{" [101] Ann", "  Jan 05, 2004 Mon - No record matched",
                       "  Jan 06, 2004 Tue - 08:00:00[IN]    No OUT         ",
                       " No of day(s) = 2   Total Time=00:00:00 "};

    QStringList seven;
    for (int i = 0; i < 7; ++i)
        seven << QStringLiteral("101 2004-01-05 08:0%1:00 CLOCK").arg(i);
    QStringList six;
    for (int i = 0; i < 6; ++i)
        six << QStringLiteral("102 2004-01-05 09:0%1:00 OUT").arg(i);
    // The scope is the single day 5 January: Ann's 4 January IN drops out and Cid's swipe at 6
    // January 00:00:00 stays in. Ann's eight records are 7 CLOCK and 1 IN, and Ben's six OUT fill
    // exactly one line with no empty continuation line.
    QTest::newRow("daily individual: 7 CLOCK and exactly 6 OUT at 6 a line")
        << int(PrintoutKind::DailyIndividual) << "per=6" << QStringList{"101 Ann", "102 Ben", "103 Cid"}
        << seven + six + QStringList{"101 2004-01-05 12:00:00 IN", "101 2004-01-04 12:00:00 IN", "103 2004-01-06 00:00:00 IN"}
        << QStringList{" [101] Ann (8 record(s))",
                       "  CLOCK  - 08:00 08:01 08:02 08:03 08:04 08:05",
                       "         - 08:06",
                       "  IN     - 12:00",
                       "  OUT    -",
                       "",
                       " [102] Ben (6 record(s))",
                       "  CLOCK  -",
                       "  IN     -",
                       "  OUT    - 09:00 09:01 09:02 09:03 09:04 09:05",
                       "",
                       " [103] Cid (1 record(s))",
                       "  CLOCK  -",
                       "  IN     - 00:00",
                       "  OUT    -"};

    const QStringList who{"101 Ann", "102 Ben", "103 Cat", "104 Dan", "105 Eve"};
    const QStringList whoSwipes{"101 2004-01-05 08:59:00 IN", "101 2004-01-05 12:00:00 OUT", "101 2004-01-05 13:00:00 IN",
                                "101 2004-01-05 17:30:00 OUT", "102 2004-01-05 09:00:00 CLOCK", "102 2004-01-05 12:00:00 CLOCK",
                                "103 2004-01-05 08:00:00 IN", "103 2004-01-05 09:00:00 IN", "105 2004-01-04 23:59:59 IN",
                                "105 2004-01-06 00:00:00 OUT", "104 2004-01-06 00:00:01 IN"};
    // A person's category follows the latest swipe of the day: Ann ends with an OUT at 17:30 and
    // shows the IN before it and the 04:30:00 between. Eve's 4 January IN is outside the day and
    // her 6 January midnight OUT inside it; Dan's 00:00:01 swipe is outside, so he has no record.
    QTest::newRow("who's in/out: every category")
        << int(PrintoutKind::WhoInOut) << "fmt=1" << who << whoSwipes
        << QStringList{" Who's CLOCK", "  Ben                12:00:00", " 1 person", "",
                       " Who's IN", "  Cat                09:00:00", " 1 person", "",
                       " Who's OUT", "  Ann                17:30:00 - 13:00:00 [IN]   (04:30:00)", "  Eve                00:00:00",
                       " 2 persons", "",
                       " No record", "  Dan", " 1 person"};
    // Names are padded to the longest name plus one space. Christopher's latest swipe is the 08:30
    // IN, shown with his earlier 07:00 OUT and the 01:30:00 between; empty categories say No
    // person.
    QTest::newRow("who's in/out: the names take the width of the longest")
        << int(PrintoutKind::WhoInOut) << "fmt=1" << QStringList{"101 Ann %1", "102 Christopher Montgomery-Smyth", "103 Dmitri Alexandrovich"}
        << QStringList{"101 2004-01-05 08:00:00 IN", "102 2004-01-05 08:30:00 IN", "102 2004-01-05 07:00:00 OUT",
                       "103 2004-01-05 09:00:00 IN"}
        << QStringList{" Who's CLOCK", " No person", "",
                       " Who's IN",
                       "  Ann %1                       08:00:00",
                       "  Christopher Montgomery-Smyth 08:30:00 - 07:00:00 [OUT]  (01:30:00)",
                       "  Dmitri Alexandrovich         09:00:00",
                       " 3 persons", "",
                       " Who's OUT", " No person", "",
                       " No record", " No person"};
    // Naming a person keeps every category heading but lists only that person.
    QTest::newRow("who's in/out: one person named")
        << int(PrintoutKind::WhoInOut) << "fmt=1 person=Dan" << who << whoSwipes
        << QStringList{" Who's CLOCK", " No person", "", " Who's IN", " No person", "", " Who's OUT", " No person", "",
                       " No record", "  Dan", " 1 person"};
    // A name that matches nobody empties every category instead of failing.
    QTest::newRow("who's in/out: the named person is gone")
        << int(PrintoutKind::WhoInOut) << "fmt=1 person=Zed" << who << whoSwipes
        << QStringList{" Who's CLOCK", " No person", "", " Who's IN", " No person", "", " Who's OUT", " No person", "",
                       " No record", " No person"};
}

void TestPrintouts::bandLines()
{
    QFETCH(int, kind);
    QFETCH(QString, options);
    QFETCH(QStringList, staff);
    QFETCH(QStringList, swipes);
    QFETCH(QStringList, lines);
    const Station station(staff, swipes);
    ReportScope scope = rangeScope(QStringLiteral("2004-01-05"), QStringLiteral("2004-01-11"));
    // These two printouts cover a single day, so the range is shrunk to 5 January.
    if (kind == int(PrintoutKind::DailyIndividual) || kind == int(PrintoutKind::WhoInOut))
        scope.toDate = scope.fromDate;
    // Options are space-separated key=value words; an unknown key is ignored.
    for (const QString &word : options.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString key = word.section(QLatin1Char('='), 0, 0);
        const QString value = word.section(QLatin1Char('='), 1);
        if (key == QLatin1String("records"))
            scope.recordsOfInterest = value == QLatin1String("clock") ? RecordsOfInterest::Clock : RecordsOfInterest::InOut;
        else if (key == QLatin1String("fmt"))
            scope.setRecordFormat(value.toInt());
        else if (key == QLatin1String("per"))
            scope.recordsPerLine = value.toInt();
        else if (key == QLatin1String("person"))
            scope.allPersons = false, scope.personName = value;
    }
    // The English names fix the month and weekday words, such as Jan and Mon, that appear in the
    // expected lines.
    const auto form = MakePrintout(PrintoutKind(kind), station.att(), station.src(), scope, DateTimeNames::english());
    QCOMPARE(linesOf(*form), lines);
}

void TestPrintouts::personGoneIsNotProduced()
{
    const Station station({QStringLiteral("101 Ann")}, {QStringLiteral("101 2004-01-05 08:00:00 IN")});
    ReportScope scope = rangeScope(QStringLiteral("2004-01-05"), QStringLiteral("2004-01-05"));
    scope.allPersons = false;
    scope.personName = QStringLiteral("Zed");
    // Each per-person printout is tried with a name that matches nobody.
    for (PrintoutKind kind : {PrintoutKind::TimeLogs, PrintoutKind::TotalHours, PrintoutKind::Detail, PrintoutKind::DailyIndividual}) {
        const auto form = MakePrintout(kind, station.att(), station.src(), scope, DateTimeNames::english());
        bool produced = true;
        QCOMPARE(linesOf(*form, &produced), QStringList());
        QVERIFY(!produced);
        QVERIFY2(form->notProducedReason().contains(QStringLiteral("\"Zed\"")), qPrintable(form->notProducedReason()));
        // Nor is a file written that a viewer would show as a broken document.
        const QString pdf = station.path(QStringLiteral("gone.pdf"));
        QCOMPARE(writePdf(*form, pdf), QString());
        // Either no file or an empty one passes.
        QVERIFY(!QFile::exists(pdf) || QFileInfo(pdf).size() == 0);
    }
}

void TestPrintouts::pageBreaks_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("newPage");
    QTest::addColumn<QStringList>("pages"); // the person (or category) that opens each page

    QTest::newRow("time logs, new page on each person") << int(PrintoutKind::TimeLogs) << true
                                                        << QStringList{"[101] Ann", "[102] Ben", "[103] Cid"};
    QTest::newRow("time logs, one run of persons") << int(PrintoutKind::TimeLogs) << false << QStringList{"[101] Ann"};
    QTest::newRow("detail, new page on each person") << int(PrintoutKind::Detail) << true
                                                     << QStringList{"[101] Ann", "[102] Ben", "[103] Cid"};
    QTest::newRow("daily individual, new page on each person") << int(PrintoutKind::DailyIndividual) << true
                                                               << QStringList{"[101] Ann", "[102] Ben", "[103] Cid"};
    QTest::newRow("who's in/out, new page on each category")
        << int(PrintoutKind::WhoInOut) << true << QStringList{"Who's CLOCK", "Who's IN", "Who's OUT", "No record"};
}

void TestPrintouts::pageBreaks()
{
    QFETCH(int, kind);
    QFETCH(bool, newPage);
    QFETCH(QStringList, pages);
    // Ann has an IN, Ben an OUT and Cid nothing, so each person and each who's in/out category has
    // a band to open a page with.
    const Station station({QStringLiteral("101 Ann"), QStringLiteral("102 Ben"), QStringLiteral("103 Cid")},
                          {QStringLiteral("101 2004-01-05 08:00:00 IN"), QStringLiteral("102 2004-01-05 09:00:00 OUT")});
    ReportScope scope = rangeScope(QStringLiteral("2004-01-05"), QStringLiteral("2004-01-05"));
    scope.newPagePerPerson = newPage;
    const auto form = MakePrintout(PrintoutKind(kind), station.att(), station.src(), scope, DateTimeNames::english());
    const QString pdf = station.path(QStringLiteral("breaks.pdf"));
    QCOMPARE(writePdf(*form, pdf), QString());
    // One page per expected opening, so a break after the last band would fail the count.
    QCOMPARE(pageCount(pdf), pages.size());
    for (int i = 0; i < pages.size(); ++i) {
        QString text = pageText(pdf, i + 1);
        // Every page has its header and footer, and the break comes before the band, not after it.
        QVERIFY2(text.contains(QStringLiteral("Punchkeep")), qPrintable(text));
        // The form's title is printed in every page header.
        QVERIFY2(text.contains(form->report().title), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("Printed on 1/Feb/2004 10:00:00")), qPrintable(text));
        // P.n must be the very last text, so nothing is printed after the footer's page number.
        QVERIFY2(text.endsWith(QStringLiteral("P.%1").arg(i + 1)), qPrintable(text));
        // The title is removed first because a title such as Who's IN / OUT contains a category
        // heading and would match it on every page.
        text.remove(form->report().title);
        QVERIFY2(text.contains(pages.at(i)), qPrintable(text));
        // No earlier page's opening may appear again, so each band is printed once and after its
        // break.
        for (int j = 0; j < i; ++j)
            QVERIFY2(!text.contains(pages.at(j)), qPrintable(text));
    }
}

void TestPrintouts::longReportRunsOverPages()
{
    // 150 days of one person: the detail lines flow on over pages, each line
    // printed once, none lost at a page end.
    QStringList swipes;
    // The days run from 1 January to 29 May 2004.
    for (int d = 0; d < 150; ++d)
        swipes << QStringLiteral("101 %1 08:00:00 IN").arg(QDate(2004, 1, 1).addDays(d).toString(Qt::ISODate));
    const Station station({QStringLiteral("101 Ann")}, swipes);
    ReportScope scope = rangeScope(QStringLiteral("2004-01-01"), QStringLiteral("2004-12-31"));
    const auto form = MakePrintout(PrintoutKind::TimeLogs, station.att(), station.src(), scope, DateTimeNames::english());
    const QString pdf = station.path(QStringLiteral("long.pdf"));
    QCOMPARE(writePdf(*form, pdf), QString());
    const int pages = pageCount(pdf);
    QVERIFY2(pages >= 3, qPrintable(QString::number(pages)));
    int dayLines = 0;
    for (int p = 1; p <= pages; ++p) {
        const QString text = pageText(pdf, p);
        // Every page repeats the title and ends with its own page number.
        QVERIFY2(text.contains(QStringLiteral("Time Logs (All)")) && text.endsWith(QStringLiteral("P.%1").arg(p)), qPrintable(text));
        // Each day line holds its date as Mon dd, 2004 with a comma, while the header and footer
        // write dates with slashes, so this count finds day lines only.
        dayLines += int(text.count(QStringLiteral(", 2004 ")));
    }
    QCOMPARE(dayLines, 150);
    // The closing summary counts all 150 days and sits on the last page.
    QVERIFY(pageText(pdf, pages).contains(QStringLiteral("No of day(s) = 150")));
}

void TestPrintouts::textsOfOneLineNeverOverlap_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("range");
    QTest::addColumn<int>("paper");
    const QString wide = "From: 23/Nov/2026 To: 30/Nov/2026";
    QTest::newRow("a short title") << "Time Logs (All)" << wide << int(QPageSize::A4);
    QTest::newRow("the longest title, A4") << "Total Hours Detail (IN/OUT)" << wide << int(QPageSize::A4);
    QTest::newRow("the longest title, Letter") << "Total Hours Detail (IN/OUT)" << wide << int(QPageSize::Letter);
    QTest::newRow("the longest title, A5") << "Total Hours Detail (IN/OUT)" << wide << int(QPageSize::A5);
    QTest::newRow("a title wider than the page") << "Total Hours Detail (IN/OUT) of every person of every workgroup" << wide
                                                 << int(QPageSize::A5);
}

// The engine itself lays out the texts of one line so that none is painted
// over another, however long: left, centred and right on one line.
void TestPrintouts::textsOfOneLineNeverOverlap()
{
    QFETCH(QString, title);
    QFETCH(QString, range);
    QFETCH(int, paper);
    BandedReport report;
    report.title = title;
    ReportLabel name;
    name.text = QStringLiteral("Punchkeep");
    ReportLabel heading;
    heading.field = ReportLabel::Field::Title;
    heading.alignment = Qt::AlignHCenter;
    // The centred title is set large and bold, so it claims much of the line between the two side
    // texts.
    heading.font = ReportFont{ReportFace::Sans, 18, true};
    ReportLabel period;
    period.text = range;
    period.alignment = Qt::AlignRight;
    report.pageHeader.labels = {name, heading, period};
    ReportBand line;
    line.labels << ReportLabel();
    line.labels.first().text = QStringLiteral("one line");
    report.subDetails.push_back(line);
    bool once = true;
    // needData returns true on its first call and false after that, so the single sub-detail band
    // is printed once.
    report.needData = [&once] { return std::exchange(once, false); };

    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("line.pdf"));
    {
        QPdfWriter writer(pdf);
        writer.setPageSize(QPageSize(QPageSize::PageSizeId(paper)));
        ReportEngine::applyPageSetup(report, writer);
        QVERIFY(ReportEngine::paint(report, writer, QDateTime::currentDateTime()));
    }
    const QList<RenderedPage> pages = wordBoxes(pdf);
    // One body line must fit on a single page, header included.
    QCOMPARE(pages.size(), 1);
    const QList<Word> &words = pages.first().words;
    for (qsizetype i = 0; i < words.size(); ++i)
        for (qsizetype j = i + 1; j < words.size(); ++j) {
            const QRectF both = words.at(i).box.intersected(words.at(j).box);
            // Boxes that overlap by less than half a point in either direction only touch; a
            // larger overlap in both directions means one text is painted over another.
            QVERIFY2(both.width() < 0.5 || both.height() < 0.5, qPrintable(words.at(i).text + QStringLiteral(" over ") + words.at(j).text));
        }
    // The period is never cut.
    QVERIFY2(pageText(pdf, 1).contains(range), qPrintable(pageText(pdf, 1)));
}

void TestPrintouts::pageGeometry_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("perLine");
    QTest::addColumn<bool>("letter");
    for (const char *kind : {"timelogs", "totalhours", "timelogsdetail", "totalhoursdetail", "attendance", "attendance2", "daily", "who"})
        for (int records : {0, 1, 2})
            for (int perLine : {4, 8})
                for (bool letter : {false, true}) {
                    const bool oneDay = qstrcmp(kind, "daily") == 0 || qstrcmp(kind, "who") == 0;
                    if (oneDay && records > 0)
                        continue; // the one-day printouts show every record
                    // 8 kinds, 3 record choices, 2 line widths and 2 papers make 96 rows; leaving
                    // out records 1 and 2 for the two one-day kinds removes 16, giving 80.
                    QTest::addRow("%s, records %d, %d a line, %s", kind, records, perLine, letter ? "Letter" : "A4")
                        << QString::fromLatin1(kind) << records << perLine << letter;
                }
}

// The pages as a clerk sees them, read back from the PDF: no text over
// another, one type size for every detail line, no heading left at a page's
// foot and every page opened by a heading, all text inside the margins.
void TestPrintouts::pageGeometry()
{
    QFETCH(QString, kind);
    QFETCH(int, records);
    QFETCH(int, perLine);
    QFETCH(bool, letter);
    // The layout station is built once by the first row and kept for all the others, since it
    // holds swipes for all 14 persons.
    if (!m_layout) {
        const auto [staff, swipes] = layoutFixture();
        m_layout = std::make_unique<Station>(staff, swipes);
    }
    const Station &station = *m_layout;

    const bool oneDay = kind == QLatin1String("daily") || kind == QLatin1String("who");
    // One-day printouts read only 23 November; the others read to 31 December, past the fixture's
    // last swipe on 10 December.
    ReportScope scope = rangeScope(QStringLiteral("2026-11-23"), oneDay ? QStringLiteral("2026-11-23") : QStringLiteral("2026-12-31"));
    scope.setRecordFormat(0); // " AM/PMhh:mm:ss", the widest
    // The record choices 0, 1 and 2 are cast straight to RecordsOfInterest.
    scope.recordsOfInterest = RecordsOfInterest(records);
    scope.recordsPerLine = perLine;
    scope.blankLines = true;
    // Detail is the default printout; the detail kinds only set detailKind, and the attendance
    // forms also set headerKind and their session hours so that their Standard and Saturday header
    // lines appear.
    PrintoutKind printout = PrintoutKind::Detail;
    if (kind == QLatin1String("timelogs"))
        printout = PrintoutKind::TimeLogs;
    else if (kind == QLatin1String("totalhours"))
        printout = PrintoutKind::TotalHours, scope.firstInLastOut = true;
    else if (kind == QLatin1String("daily"))
        printout = PrintoutKind::DailyIndividual;
    else if (kind == QLatin1String("who"))
        printout = PrintoutKind::WhoInOut;
    else if (kind == QLatin1String("timelogsdetail"))
        scope.detailKind = 0;
    else if (kind == QLatin1String("totalhoursdetail"))
        scope.detailKind = 1, scope.firstInLastOut = true;
    else if (kind == QLatin1String("attendance"))
        scope.detailKind = 2, scope.headerKind = 1, scope.firstInLastOut = true, scope.stdStart = QTime(9, 0),
        scope.stdEnd = QTime(17, 0), scope.satEnabled = true, scope.satStart = QTime(9, 0), scope.satEnd = QTime(13, 0),
        scope.otMinimum = 15, scope.otMultiple = 5;
    else
        scope.detailKind = 3, scope.headerKind = 2, scope.firstInLastOut = true, scope.s1Start = QTime(9, 0),
        scope.s1End = QTime(13, 0), scope.s2Start = QTime(14, 0), scope.s2End = QTime(17, 30), scope.sat1Enabled = true,
        scope.sat1Start = QTime(9, 0), scope.sat1End = QTime(13, 0), scope.sat2Enabled = true,
        scope.sat2Start = QTime(14, 0), scope.sat2End = QTime(15, 30), scope.otMinimum = 15, scope.otMultiple = 5;

    const auto form = MakePrintout(printout, station.att(), station.src(), scope, DateTimeNames::english());
    const QString pdf = station.path(QStringLiteral("geometry.pdf"));
    QCOMPARE(writePdf(*form, pdf, QPageSize(letter ? QPageSize::Letter : QPageSize::A4)), QString());
    const QList<RenderedPage> pages = wordBoxes(pdf);
    // Multi-day printouts of this fixture must run over at least two pages, so that page ends are
    // actually exercised.
    QVERIFY(pages.size() >= (oneDay ? 1 : 2));

    const QString title = form->report().title;
    // A heading is a person line starting with [card] or a who's in/out category line, possibly
    // marked continued; a summary is a day count, a clocked-day line or a person count.
    const QRegularExpression heading(QStringLiteral("^\\[\\d+\\] |^(Who's (CLOCK|IN|OUT)|No record)( \\(continued\\))?$"));
    const QRegularExpression summary(QStringLiteral("^(No of day\\(s\\)|Clocked day=|No person$|\\d+ persons?$)"));
    const QRegularExpression time(QStringLiteral("\\d\\d:\\d\\d"));
    // Points per millimetre, about 2.835, since PDF coordinates are in points.
    const double mm = 72 / 25.4;
    QList<double> detailHeights;
    QList<double> firstTimes;
    for (int p = 0; p < pages.size(); ++p) {
        const RenderedPage &page = pages.at(p);
        const QString where = QStringLiteral("page %1: ").arg(p + 1);
        // Margins of 20 mm on the left, 15 mm on the right and 10 mm at top and bottom, each
        // widened by half a point for rounding.
        const QRectF inside(QPointF(20 * mm - 0.5, 10 * mm - 0.5), QPointF(page.size.width() - 15 * mm + 0.5, page.size.height() - 10 * mm + 0.5));
        for (qsizetype i = 0; i < page.words.size(); ++i) {
            const Word &a = page.words.at(i);
            QVERIFY2(inside.contains(a.box), qPrintable(where + a.text + QStringLiteral(" outside the margins")));
            for (qsizetype j = i + 1; j < page.words.size(); ++j) {
                const QRectF both = a.box.intersected(page.words.at(j).box);
                QVERIFY2(both.width() < 0.5 || both.height() < 0.5,
                         qPrintable(where + a.text + QStringLiteral(" over ") + page.words.at(j).text));
            }
        }
        // The header ends with the last line holding one of its texts; the footer is the "Printed on" line.
        const QList<TextLine> lines = page.lines();
        double headerBottom = 0;
        double footerTop = page.size.height();
        for (const TextLine &line : lines) {
            const QString text = line.text();
            // Header lines are found by their texts: the program name, the title, the dates of the
            // November range, and the Standard and Saturday hour lines of the attendance headers.
            if (text.contains(QStringLiteral("Punchkeep")) || text.contains(title) || text.contains(QStringLiteral("/Nov/2026"))
                || text.startsWith(QStringLiteral("Standard:")) || text.startsWith(QStringLiteral("Saturday:")))
                for (const Word &w : line.words)
                    headerBottom = qMax(headerBottom, w.box.bottom());
            if (text.contains(QStringLiteral("Printed on")))
                footerTop = qMin(footerTop, line.top());
        }
        QStringList body;
        for (const TextLine &line : lines) {
            // Lines whose top is at or above the header's bottom, or at or below the footer's top,
            // are not body.
            if (line.top() <= headerBottom || line.top() >= footerTop)
                continue;
            const QString text = line.text();
            // No empty header lines between the header's last text and the first band.
            if (body.isEmpty())
                QVERIFY2(line.top() - headerBottom < 16, qPrintable(where + QStringLiteral("%1 pt under the header").arg(line.top() - headerBottom)));
            body << text;
            // Detail lines are lines with a time that are neither headings nor summaries.
            if (!heading.match(text).hasMatch() && !summary.match(text).hasMatch() && time.match(text).hasMatch()) {
                for (const Word &w : line.words)
                    detailHeights << w.box.height();
                // The times start in one column: after the day, under it on a day's next line, after the names.
                if (!text.contains(QStringLiteral("No IN")))
                    for (const Word &w : line.words)
                        if (time.match(w.text).hasMatch()) {
                            firstTimes << w.box.left();
                            break;
                        }
            }
        }
        // The emptiness check comes first, so first() and last() below always have a line to read.
        QVERIFY2(!body.isEmpty(), qPrintable(where + QStringLiteral("no body")));
        QVERIFY2(heading.match(body.first()).hasMatch(), qPrintable(where + QStringLiteral("opens with: ") + body.first()));
        QVERIFY2(!heading.match(body.last()).hasMatch(), qPrintable(where + QStringLiteral("ends with: ") + body.last()));
    }
    QVERIFY(!detailHeights.isEmpty());
    // Heights are gathered over all pages, so a smaller type size on any single page shows up as a
    // spread of more than a quarter point.
    const auto [low, high] = std::minmax_element(detailHeights.cbegin(), detailHeights.cend());
    QVERIFY2(*high - *low < 0.25, qPrintable(QStringLiteral("detail lines from %1 to %2 pt high").arg(*low).arg(*high)));
    // The left edges of the first times, over all pages and persons, must agree within half a
    // point.
    const auto [left, right] = std::minmax_element(firstTimes.cbegin(), firstTimes.cend());
    QVERIFY2(*right - *left < 0.5, qPrintable(QStringLiteral("the first times start from %1 to %2 pt").arg(*left).arg(*right)));
}

void TestPrintouts::enhancedPrintingColours_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("enhanced");
    QTest::newRow("time logs, enhanced") << int(PrintoutKind::TimeLogs) << true;
    QTest::newRow("time logs, plain") << int(PrintoutKind::TimeLogs) << false;
    QTest::newRow("attendance, plain") << int(PrintoutKind::Detail) << false;
    QTest::newRow("daily individual, enhanced") << int(PrintoutKind::DailyIndividual) << true;
    QTest::newRow("who's in/out, plain") << int(PrintoutKind::WhoInOut) << false;
}

void TestPrintouts::enhancedPrintingColours()
{
    QFETCH(int, kind);
    QFETCH(bool, enhanced);
    const Station station({QStringLiteral("101 Ann"), QStringLiteral("102 Ben")},
                          {QStringLiteral("101 2004-01-05 08:00:00 IN"), QStringLiteral("101 2004-01-05 17:00:00 OUT"),
                           QStringLiteral("102 2004-01-05 09:00:00 OUT")});
    ReportScope scope = rangeScope(QStringLiteral("2004-01-05"), QStringLiteral("2004-01-05"));
    scope.enhancedPrinting = enhanced;
    // detailKind 2 makes the Detail row the attendance printout its row name gives.
    scope.detailKind = 2;
    const auto form = MakePrintout(PrintoutKind(kind), station.att(), station.src(), scope, DateTimeNames::english());
    const QString pdf = station.path(QStringLiteral("colours.pdf"));
    QCOMPARE(writePdf(*form, pdf), QString());
    const QString png = station.path(QStringLiteral("colours"));
    // At 30 dpi with -singlefile, pdftoppm renders only the first page and writes it to the given
    // name plus .png, with no page number.
    QVERIFY(!tool(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("30"), QStringLiteral("-singlefile"),
                                               QStringLiteral("-png"), pdf, png})
                 .startsWith(QStringLiteral("FAILED")));
    const QImage page(png + QStringLiteral(".png"));
    QVERIFY(!page.isNull());
    int yellow = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x) {
            const QColor c = page.pixelColor(x, y);
            // A pixel counts as yellow when red and green are above 200 and blue is below 80; the
            // bool adds 0 or 1.
            yellow += c.red() > 200 && c.green() > 200 && c.blue() < 80;
        }
    // Enhanced: the person bands at least are yellow. Plain: every band is white.
    QCOMPARE(yellow > 0, enhanced);
}

void TestPrintouts::commandWritesPdf_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<int>("pages");

    const QStringList january{"--from", "2004-01-01", "--to", "2004-01-31"};
    // Ann's two swipes of 5 January fall inside January, so every row has something to print.
    QTest::newRow("time logs") << QStringList{"--kind", "timelogs"} + january
                               << QStringList{"Time Logs (All)", "From: 1/Jan/2004 To: 31/Jan/2004", "[101] Ann (2 record(s))", "P.1"} << 1;
    QTest::newRow("total hours, IN/OUT") << QStringList{"--kind", "totalhours", "--records", "inout"} + january
                                         << QStringList{"Total Hours (IN/OUT)", "From: 1/Jan/2004 To: 31/Jan/2004", "P.1"} << 1;
    QTest::newRow("time logs detail") << QStringList{"--kind", "detail"} + january
                                      << QStringList{"Time Logs Detail (All)", "From: 1/Jan/2004", "P.1"} << 1;
    QTest::newRow("one-session attendance with its hours")
        << QStringList{"--kind", "attendance", "--std", "08:30-17:00", "--sat", "09:00-12:00"} + january
        << QStringList{"Attendance (All)", "Standard: 08:30 to 17:00", "Saturday: 09:00 to 12:00", "P.1"} << 1;
    QTest::newRow("two-session attendance with both Saturday sessions")
        << QStringList{"--kind", "attendance2", "--sat1", "09:00-13:00", "--sat2", "14:00-15:30"} + january
        << QStringList{"Attendance (All)", "Standard: 09:00-13:00 14:00-17:30", "Saturday: 09:00-13:00 14:00-15:30", "P.1"} << 1;
    QTest::newRow("daily individual") << QStringList{"--kind", "daily", "--date", "2004-01-05"}
                                      << QStringList{"Daily Individual Report", "5/Jan/2004", "[101] Ann (2 record(s))", "P.1"} << 1;
    QTest::newRow("who's in/out") << QStringList{"--kind", "who", "--date", "2004-01-05"}
                                  << QStringList{"Who's IN / OUT", "5/Jan/2004", "Who's OUT", "No record", "P.1"} << 1;
    // 612 x 792 is Letter in points, 8.5 by 11 inches at 72 points each, read from pdfinfo's page
    // size line.
    QTest::newRow("total hours on Letter paper") << QStringList{"--kind", "totalhours", "--paper", "letter"} + january
                                                 << QStringList{"Total Hours (All)", "Page size: 612 x 792"} << 1;
    // The who's in/out form keeps A4 even when Letter is asked for, and pdfinfo names the size
    // (A4); the paper name is accepted in either case.
    QTest::newRow("who's in/out keeps its A4 on Letter paper") << QStringList{"--kind", "who", "--date", "2004-01-05", "--paper", "Letter"}
                                                               << QStringList{"Who's IN / OUT", "(A4)"} << 1;
    // A new page for each category gives four pages: CLOCK, IN, OUT and No record.
    QTest::newRow("who's in/out, a page for each category") << QStringList{"--kind", "who", "--date", "2004-01-05", "--new-page"}
                                                            << QStringList{"Who's IN / OUT", "Who's CLOCK", "P.1"} << 4;
}

void TestPrintouts::commandWritesPdf()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, texts);
    QFETCH(int, pages);
    const Station station({QStringLiteral("101 Ann")},
                          {QStringLiteral("101 2004-01-05 08:00:00 IN"), QStringLiteral("101 2004-01-05 17:00:00 OUT")});
    const QString pdf = station.path(QStringLiteral("out.pdf"));
    QProcess report;
    // The program is found through the PUNCHKEEP_BIN_DIR environment variable.
    report.start(qEnvironmentVariable("PUNCHKEEP_BIN_DIR") + QStringLiteral("/punchkeep-report"),
                 QStringList{QStringLiteral("--folder"), station.folder(), QStringLiteral("--pdf"), pdf} + arguments);
    QVERIFY(report.waitForFinished(60000));
    QVERIFY2(report.exitCode() == 0, report.readAllStandardError().constData());
    // A successful run prints nothing to standard output.
    QCOMPARE(report.readAllStandardOutput(), QByteArray());
    QCOMPARE(pageCount(pdf), pages);
    // pdfinfo's output is appended, so page-size texts can be matched along with the first page's
    // words.
    const QString text = pageText(pdf, 1) + tool(QStringLiteral("pdfinfo"), {pdf}).simplified();
    for (const QString &t : texts)
        QVERIFY2(text.contains(t), qPrintable(QStringLiteral("%1 not in: %2").arg(t, text)));
}

void TestPrintouts::commandRefusesPdf_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    // A folder that does not exist under the working directory cannot receive the PDF.
    QTest::newRow("a folder that does not exist") << QStringList{"--kind", "who", "--pdf", "no-such-folder/out.pdf"}
                                                  << "punchkeep-report: cannot write ";
    QTest::newRow("a printout and a workbook at once") << QStringList{"--kind", "timelogs", "--xlsx", "a.xlsx", "--pdf", "a.pdf"}
                                                       << "punchkeep-report: --pdf cannot be combined with --xlsx";
    QTest::newRow("a paper of no name") << QStringList{"--kind", "timelogs", "--pdf", "a.pdf", "--paper", "folio"}
                                        << "punchkeep-report: --paper: 'folio' is not one of a4, letter";
    QTest::newRow("a paper without a PDF") << QStringList{"--kind", "timelogs", "--paper", "letter"}
                                           << "punchkeep-report: --paper applies to --pdf only";
}

void TestPrintouts::commandRefusesPdf()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    const Station station({QStringLiteral("101 Ann")}, {QStringLiteral("101 2004-01-05 08:00:00 IN")});
    QProcess report;
    // Relative output names resolve in the station folder, which is where the final check looks
    // for a.pdf and a.xlsx.
    report.setWorkingDirectory(station.folder());
    report.start(qEnvironmentVariable("PUNCHKEEP_BIN_DIR") + QStringLiteral("/punchkeep-report"),
                 QStringList{QStringLiteral("--folder"), station.folder()} + arguments);
    QVERIFY(report.waitForFinished(60000));
    // Refused arguments end the program with exit code 2 and a message on standard error.
    QCOMPARE(report.exitCode(), 2);
    const QString error = QString::fromUtf8(report.readAllStandardError());
    QVERIFY2(error.contains(message), qPrintable(error));
    QVERIFY(!QFile::exists(station.path(QStringLiteral("a.pdf"))) && !QFile::exists(station.path(QStringLiteral("a.xlsx"))));
}

// Runs the tests under a QGuiApplication, which painting text into a QPdfWriter needs, unlike the
// GUI-less mains of the people tests.
PUNCHKEEP_TEST_MAIN(TestPrintouts, QGuiApplication)
#include "tst_printouts.moc"
