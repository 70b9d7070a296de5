/*
 * Streams a spreadsheet workbook in the Office Open XML package format into a zip through
 * ZipWriter. The constructor writes the content types and package relationships at once.
 * addSheet() opens a worksheet entry with its column widths and header row; newRow() and the cell
 * methods append XML to m_xml, which is handed to the zip in chunks. close() ends the sheet,
 * writes the shared strings, styles, workbook and relationships, and closes the zip. Calls must
 * come in the order addSheet, then newRow followed by its cells in rising column order, then close
 * once. A sheet that fills rowsPerSheet continues on a new sheet named with " (n)", which repeats
 * the header.
 */
#include "sheetwriter.h"

#include "zipwriter.h"

#include <charconv>
#include <cmath>

namespace {

constexpr int kMaxSheetName = 31;
constexpr int kDefaultWidth = 12; // a date or a time without "####"
// Beyond this many distinct strings, new ones are written inline instead of growing the shared
// table.
constexpr int kMaxShared = 65536;
// m_xml is passed to the zip once it reaches this size, so a large sheet never sits whole in
// memory.
constexpr qsizetype kXmlChunk = 128 * 1024;

// Serial day numbers count from 30 December 1899.
const qint64 kSerialEpoch = QDate(1899, 12, 30).toJulianDay();

const char kXmlDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
const char kMainNamespace[] = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const char kRelNamespace[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const char kPackageRelNamespace[] = "http://schemas.openxmlformats.org/package/2006/relationships";

// Cell styles of styles.xml: 1 the date, 2 the time.
const char kDateStyle[] = " s=\"1\"";
const char kTimeStyle[] = " s=\"2\"";
// These index the cellXfs written by close(): 3 formats the day and time together, and 4 shows
// hours past 24.
const char kDateTimeStyle[] = " s=\"3\"";
const char kDurationStyle[] = " s=\"4\"";

QString cut(const QString &text, int length)
{
    // For example, cutting to 31 when index 30 is a high surrogate keeps only 30 characters.
    if (text.size() <= length)
        return text;
    // Never leave half of a surrogate pair behind.
    if (text.at(length - 1).isHighSurrogate())
        --length;
    return text.left(length);
}

// The character XML 1.0 allows, for code points of valid UTF-8.
bool xmlAllows(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD)
        || (c >= 0x10000 && c <= 0x10FFFF);
}

// Length of the well-formed UTF-8 sequence at p (0 when there is none) and its code point.
int utf8Sequence(const unsigned char *p, qsizetype left, char32_t &c)
{
    const unsigned char b = p[0];
    int length = 0;
    unsigned char low = 0x80, high = 0xBF; // bounds of the second byte
    // Lead bytes C0 and C1 could only start overlong forms, and F5 and above lie past the last
    // code point, so all of them fall to the else branch.
    if (b >= 0xC2 && b <= 0xDF) {
        length = 2;
        c = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3;
        c = b & 0x0F;
        if (b == 0xE0)
            low = 0xA0; // no overlong forms
        else if (b == 0xED)
            high = 0x9F; // no surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4;
        c = b & 0x07;
        if (b == 0xF0)
            low = 0x90;
        else if (b == 0xF4)
            high = 0x8F; // nothing past U+10FFFF
    } else {
        return 0;
    }
    // Only the second byte has narrowed bounds; the later bytes need only the continuation pattern
    // checked in the loop.
    if (left < length || p[1] < low || p[1] > high)
        return 0;
    for (int i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        // For example, E2 82 AC gives c = 2, then 0x82, then 0x20AC, with length 3.
        c = (c << 6) | (p[i] & 0x3F);
    }
    return length;
}

bool plainAscii(const QByteArray &text)
{
    for (const char ch : text) {
        const auto b = static_cast<unsigned char>(ch);
        // Control bytes, including tab and line feed, and any byte from 0x7F up send the text down
        // the slow path in WorkbookText.
        if (b < 0x20 || b >= 0x7F || b == '&' || b == '<' || b == '>')
            return false;
    }
    return true;
}

void appendAttribute(QByteArray &out, const QString &value)
{
    // The double quote is escaped as well, since the value goes inside a double-quoted attribute;
    // bytes of 0x80 and up are copied unchanged.
    for (const char ch : value.toUtf8()) {
        switch (ch) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += ch;
        }
    }
}

template <size_t N>
void add(std::string &out, const char (&literal)[N])
{
    // N - 1 leaves out the literal's terminating zero.
    out.append(literal, N - 1);
}

void add(std::string &out, const QByteArray &bytes)
{
    out.append(bytes.constData(), size_t(bytes.size()));
}

void appendNumber(std::string &out, double value)
{
    char text[32];
    std::to_chars_result r;
    // Whole numbers (card numbers, days) as digits; others as the shortest
    // text that reads back as the same double.
    if (value == std::floor(value) && std::fabs(value) < 1e15)
        r = std::to_chars(text, text + sizeof text, static_cast<long long>(value));
    else
        r = std::to_chars(text, text + sizeof text, value);
    out.append(text, r.ptr - text);
}

void appendInt(std::string &out, qint64 value)
{
    char text[24];
    const auto r = std::to_chars(text, text + sizeof text, value);
    out.append(text, r.ptr - text);
}

// Whitespace at either end would be dropped by a reader without this.
const char *spaceAttribute(const QByteArray &raw)
{
    const auto edge = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    return !raw.isEmpty() && (edge(raw.front()) || edge(raw.back())) ? " xml:space=\"preserve\"" : "";
}

} // namespace

QByteArray WorkbookText(const QByteArray &utf8)
{
    // Text with nothing to escape or check comes back as the same bytes.
    if (plainAscii(utf8))
        return utf8;
    QByteArray out;
    out.reserve(utf8.size() + 16);
    const auto *p = reinterpret_cast<const unsigned char *>(utf8.constData());
    const qsizetype size = utf8.size();
    const char replacement[] = "\xEF\xBF\xBD";
    // Bytes below 0x80 are escaped or checked one at a time. Any other byte starts a sequence that
    // is copied whole when it is well formed and allowed; otherwise a lone continuation byte, or
    // each disallowed code point, becomes one replacement.
    for (qsizetype i = 0; i < size;) {
        const unsigned char b = p[i];
        if (b < 0x80) {
            switch (b) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '\r': out += "&#13;"; break; // a bare one would be read back as a line feed
            default:
                if (xmlAllows(b))
                    out += char(b);
                else
                    out += replacement;
            }
            ++i;
            continue;
        }
        char32_t c = 0;
        const int length = utf8Sequence(p + i, size - i, c);
        if (length == 0) {
            out += replacement; // one byte that is no UTF-8
            ++i;
        } else {
            if (xmlAllows(c))
                out.append(reinterpret_cast<const char *>(p + i), length);
            else
                out += replacement;
            i += length;
        }
    }
    return out;
}

QString ValidSheetName(const QString &name)
{
    // For example, "a/b" becomes "a_b". A valid surrogate pair is stepped over whole, while a lone
    // surrogate is replaced.
    QString valid = name;
    for (qsizetype i = 0; i < valid.size(); ++i) {
        const QChar c = valid.at(i);
        if (c.isHighSurrogate() && i + 1 < valid.size() && valid.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        if (QStringLiteral("[]:*?/\\").contains(c) || c.isSurrogate() || !xmlAllows(c.unicode()) || c.unicode() < 0x20)
            valid[i] = QLatin1Char('_');
    }
    // The cut comes after the replacements, so the 31-character limit counts the final text.
    // Apostrophes at either end are then replaced, and an empty name becomes "_".
    valid = cut(valid, kMaxSheetName);
    if (valid.startsWith(QLatin1Char('\'')))
        valid[0] = QLatin1Char('_');
    if (valid.endsWith(QLatin1Char('\'')))
        valid[valid.size() - 1] = QLatin1Char('_');
    return valid.isEmpty() ? QStringLiteral("_") : valid;
}

QString DistinctSheetName(const QString &name, const QSet<QString> &taken)
{
    QString candidate = name;
    // taken holds case-folded names, so "data" collides with "Data". A taken "Data" becomes "Data
    // (2)", and a 31-character name is cut to 27 before " (2)" is added.
    for (int n = 2; taken.contains(candidate.toCaseFolded()); ++n) {
        const QString suffix = QStringLiteral(" (%1)").arg(n);
        candidate = cut(name, kMaxSheetName - int(suffix.size())) + suffix;
    }
    return candidate;
}

SheetWriter::SheetWriter(const QString &path, int rowsPerSheet)
    : m_zip(std::make_unique<ZipWriter>(path))
    , m_path(path)
    , m_rowsPerSheet(qMax(2, rowsPerSheet))
{
    m_xml.reserve(kXmlChunk + 4096);
    // The parts known before any sheet. Every other .xml part is a sheet, so
    // the content types need not wait for the number of sheets, and the file
    // starts as programs that sniff a workbook's type expect.
    writePart("[Content_Types].xml",
              QByteArray(kXmlDeclaration)
                  + "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                    "<Default Extension=\"xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
                    "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
                    "<Override PartName=\"/xl/styles.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
                    "<Override PartName=\"/xl/sharedStrings.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>"
                    "</Types>");
    writePart("_rels/.rels", QByteArray(kXmlDeclaration) + "<Relationships xmlns=\"" + kPackageRelNamespace
                                 + "\"><Relationship Id=\"rId1\" Type=\"" + kRelNamespace
                                 + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>");
}

SheetWriter::~SheetWriter() = default;

bool SheetWriter::ok() const
{
    return m_error.isEmpty() && m_zip && m_zip->ok();
}

QString SheetWriter::errorString() const
{
    // The writer's own error comes first; once close() has released the zip, only m_error remains.
    if (!m_error.isEmpty() || !m_zip)
        return m_error;
    return m_zip->errorString();
}

void SheetWriter::writePart(const QByteArray &name, const QByteArray &xml)
{
    // A refused entry writes nothing; the failure shows through the zip's ok() and errorString().
    if (m_zip->beginEntry(name)) {
        m_zip->write(xml);
        m_zip->endEntry();
    }
}

bool SheetWriter::addSheet(const QString &name, const QStringList &header, const QList<int> &textWidths)
{
    m_baseName = DistinctSheetName(ValidSheetName(name), m_taken);
    // The header and widths are kept for continuation sheets, and the continuation count restarts
    // for this sheet.
    m_header = header;
    m_widths = textWidths;
    m_continuation = 1;
    return openSheet(m_baseName);
}

bool SheetWriter::openSheet(const QString &name)
{
    if (!m_zip)
        return false;
    endSheet();
    m_sheetName = name;
    // Entries are numbered by sheet count, so sheetN.xml matches position N, which close() uses
    // for the workbook's ids.
    m_taken.insert(name.toCaseFolded());
    m_sheets.append(name);
    if (!m_zip->beginEntry("xl/worksheets/sheet" + QByteArray::number(m_sheets.size()) + ".xml"))
        return false;
    m_sheetOpen = true;
    QByteArray head = QByteArray(kXmlDeclaration) + "<worksheet xmlns=\"" + kMainNamespace + "\" xmlns:r=\""
        + kRelNamespace + "\">";
    if (!m_header.isEmpty()) {
        head += "<cols>";
        for (int c = 0; c < m_header.size(); ++c) {
            // A header "NAME" with a given width of 20 gives 22, unless kMaxColumnWidth is lower;
            // "CARD" with 0 gives 6, which is raised to kDefaultWidth, 12.
            const int text = qMax(int(m_header.at(c).size()), int(m_widths.value(c)));
            const int width = qBound(kDefaultWidth, text + 2, kMaxColumnWidth);
            head += "<col min=\"" + QByteArray::number(c + 1) + "\" max=\"" + QByteArray::number(c + 1) + "\" width=\""
                + QByteArray::number(width) + "\" customWidth=\"1\"/>";
        }
        head += "</cols>";
    }
    head += "<sheetData>";
    add(m_xml, head);
    // -1 makes newRow() open row 0, referenced as row 1, for the header without ending an earlier
    // row. It cannot split here, because rowsPerSheet is at least 2.
    m_row = -1;
    newRow();
    for (int c = 0; c < m_header.size(); ++c)
        text(c, m_header.at(c));
    return ok();
}

void SheetWriter::endSheet()
{
    if (!m_sheetOpen)
        return;
    m_sheetOpen = false;
    if (m_row >= 0)
        add(m_xml, "</row>");
    add(m_xml, "</sheetData><pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" "
               "footer=\"0.3\"/></worksheet>");
    // The forced flush sends the whole rest of the sheet to the zip before its entry ends.
    flushXml(true);
    m_zip->endEntry();
}

void SheetWriter::flushXml(bool always)
{
    if (always || qsizetype(m_xml.size()) >= kXmlChunk) {
        m_zip->write(m_xml.data(), qsizetype(m_xml.size()));
        m_xml.clear();
    }
}

bool SheetWriter::newRow()
{
    if (!m_sheetOpen)
        return false;
    // The header counts as a row. With 3 rows per sheet, the header and two data rows fill a
    // sheet, and the next call opens "name (2)" with the header again.
    if (m_row + 1 >= m_rowsPerSheet) {
        const QString next = DistinctSheetName(
            cut(m_baseName, kMaxSheetName - 5) + QStringLiteral(" (%1)").arg(++m_continuation), m_taken);
        if (!openSheet(next))
            return false;
    }
    if (m_row >= 0)
        add(m_xml, "</row>");
    flushXml();
    ++m_row;
    // The row number is kept as text for the references of this row's cells.
    m_rowNumber.clear();
    appendInt(m_rowNumber, m_row + 1);
    add(m_xml, "<row r=\"");
    m_xml += m_rowNumber;
    add(m_xml, "\">");
    m_lastColumn = -1;
    return ok();
}

// Opens <c ...; cells of a row must come in column order. A cell right after
// the one before it goes without its reference, which readers count on from
// there: a third less XML to compress in an export.
bool SheetWriter::cellStart(int column)
{
    // Only the first out-of-order cell is recorded, and only while a sheet is open; the cell
    // itself is skipped.
    if (!m_sheetOpen || column <= m_lastColumn || column < 0) {
        if (m_error.isEmpty() && m_sheetOpen)
            m_error = QStringLiteral("cell %1 written out of order").arg(column);
        return false;
    }
    // The first cell of a row always carries its reference.
    const bool next = m_lastColumn >= 0 && column == m_lastColumn + 1;
    m_lastColumn = column;
    if (next) {
        add(m_xml, "<c");
        return true;
    }
    add(m_xml, "<c r=\"");
    char letters[4];
    int n = 0;
    // Columns use bijective base 26: column 0 is A and 25 is Z; column 27 gives 28, which yields B
    // and then A, read back as AB.
    for (int c = column + 1; c > 0; c = (c - 1) / 26)
        letters[n++] = char('A' + (c - 1) % 26);
    while (n > 0)
        m_xml += letters[--n];
    m_xml += m_rowNumber;
    m_xml += '"';
    return true;
}

void SheetWriter::stringCell(int column, const QByteArray &utf8)
{
    if (utf8.isEmpty() || !cellStart(column))
        return;
    // Identical bytes share one entry, whose index is its position in m_sharedXml.
    auto found = m_shared.constFind(utf8);
    if (found == m_shared.constEnd() && m_shared.size() < kMaxShared) {
        found = m_shared.insert(utf8, int(m_sharedXml.size()));
        m_sharedXml.append(QByteArray("<si><t") + spaceAttribute(utf8) + '>' + WorkbookText(utf8) + "</t></si>");
    }
    if (found != m_shared.constEnd()) {
        // The count in sharedStrings.xml is the number of these references, and uniqueCount is the
        // number of entries.
        ++m_sharedUses;
        add(m_xml, " t=\"s\"><v>");
        appendInt(m_xml, found.value());
        add(m_xml, "</v></c>");
    } else {
        add(m_xml, QByteArray(" t=\"inlineStr\"><is><t") + spaceAttribute(utf8) + '>' + WorkbookText(utf8) + "</t></is></c>");
    }
}

void SheetWriter::text(int column, const QString &value)
{
    // Empty text writes no cell at all.
    if (!value.isEmpty())
        stringCell(column, value.toUtf8());
}

void SheetWriter::text(int column, const QByteArray &utf8)
{
    stringCell(column, utf8);
}

void SheetWriter::numberCell(int column, double value, const char *style)
{
    // NaN and infinities are dropped without notice, leaving the cell empty.
    if (!std::isfinite(value) || !cellStart(column))
        return;
    m_xml += style;
    add(m_xml, "><v>");
    appendNumber(m_xml, value);
    add(m_xml, "</v></c>");
}

void SheetWriter::number(int column, double value)
{
    numberCell(column, value, "");
}

void SheetWriter::date(int column, QDate day)
{
    if (day.isValid())
        numberCell(column, double(day.toJulianDay() - kSerialEpoch), kDateStyle);
}

void SheetWriter::time(int column, int msOfDay)
{
    // The value is a fraction of a day: 43200000 ms is 0.5, shown as 12:00:00.
    numberCell(column, msOfDay / 86400000.0, kTimeStyle);
}

void SheetWriter::dateTime(int column, QDate day, int msOfDay)
{
    if (day.isValid())
        numberCell(column, double(day.toJulianDay() - kSerialEpoch) + msOfDay / 86400000.0, kDateTimeStyle);
}

void SheetWriter::duration(int column, qint64 spanMs)
{
    // This is the same fraction as time(), but the [h] format lets hours pass 24: 90000000 ms is
    // about 1.0417, shown as 25:00:00.
    numberCell(column, spanMs / 86400000.0, kDurationStyle);
}

bool SheetWriter::close()
{
    if (!m_zip)
        return false;
    // A workbook with no sheet gets an empty one without a header.
    if (m_sheets.isEmpty())
        addSheet(QStringLiteral("Sheet1"), {}); // a workbook holds at least one sheet
    endSheet();

    QByteArray strings = QByteArray(kXmlDeclaration) + "<sst xmlns=\"" + kMainNamespace + "\" count=\""
        + QByteArray::number(m_sharedUses) + "\" uniqueCount=\"" + QByteArray::number(m_sharedXml.size()) + "\">";
    for (const QByteArray &s : std::as_const(m_sharedXml))
        strings += s;
    strings += "</sst>";
    writePart("xl/sharedStrings.xml", strings);
    strings.clear();

    // cellXfs entries 1 to 4 must stay in the order of the style constants above.
    writePart("xl/styles.xml",
              QByteArray(kXmlDeclaration) + "<styleSheet xmlns=\"" + kMainNamespace + "\">"
                  "<numFmts count=\"4\"><numFmt numFmtId=\"164\" formatCode=\"dd/mm/yyyy\"/>"
                  "<numFmt numFmtId=\"165\" formatCode=\"hh:mm:ss\"/>"
                  "<numFmt numFmtId=\"166\" formatCode=\"dd/mm/yyyy hh:mm:ss\"/>"
                  "<numFmt numFmtId=\"167\" formatCode=\"[h]:mm:ss\"/></numFmts>"
                  "<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font></fonts>"
                  "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
                  "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
                  "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
                  "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
                  "<cellXfs count=\"5\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
                  "<xf numFmtId=\"164\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/>"
                  "<xf numFmtId=\"165\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/>"
                  "<xf numFmtId=\"166\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/>"
                  "<xf numFmtId=\"167\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/></cellXfs>"
                  "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
                  "</styleSheet>");

    QByteArray book = QByteArray(kXmlDeclaration) + "<workbook xmlns=\"" + kMainNamespace + "\" xmlns:r=\""
        + kRelNamespace + "\"><bookViews><workbookView/></bookViews><sheets>";
    QByteArray rels = QByteArray(kXmlDeclaration) + "<Relationships xmlns=\"" + kPackageRelNamespace + "\">";
    const QByteArray sheetType = QByteArray(kRelNamespace) + "/worksheet";
    for (qsizetype i = 0; i < m_sheets.size(); ++i) {
        const QByteArray n = QByteArray::number(i + 1);
        book += "<sheet name=\"";
        appendAttribute(book, m_sheets.at(i));
        book += "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
        rels += "<Relationship Id=\"rId" + n + "\" Type=\"" + sheetType + "\" Target=\"worksheets/sheet" + n + ".xml\"/>";
    }
    book += "</sheets></workbook>";
    // The relationship ids for styles and shared strings follow the sheets' ids rId1 to rIdN, so
    // they never clash.
    const QByteArray styles = QByteArray::number(m_sheets.size() + 1);
    const QByteArray shared = QByteArray::number(m_sheets.size() + 2);
    rels += "<Relationship Id=\"rId" + styles + "\" Type=\"" + kRelNamespace + "/styles\" Target=\"styles.xml\"/>";
    rels += "<Relationship Id=\"rId" + shared + "\" Type=\"" + kRelNamespace
        + "/sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>";
    writePart("xl/workbook.xml", book);
    writePart("xl/_rels/workbook.xml.rels", rels);

    const bool written = m_zip->close();
    // The entries and the error are taken before the zip is released; after that, ok() is false
    // and close() returns false.
    const QList<ZipWriter::Entry> entries = m_zip->entries();
    const QString zipError = m_zip->errorString();
    m_zip.reset();
    if (!written || !m_error.isEmpty()) {
        if (m_error.isEmpty())
            m_error = zipError;
        return false;
    }
    // When the zip was written, a non-empty message from CompareZipDirectory on the file at m_path
    // fails the close.
    m_error = CompareZipDirectory(m_path, entries);
    return m_error.isEmpty();
}
