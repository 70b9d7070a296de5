#pragma once

#include <QByteArray>
#include <QDate>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <string>

class ZipWriter;

// A workbook (.xlsx) written row after row straight into its zip file, holding
// one sheet's current row in memory whatever its size, and no temporary file:
// the only disk it needs is the one it writes to. Cells go into the current row
// of the current sheet, in column order; a sheet that runs out of rows
// continues on a new one with the same header. close() reads the finished
// file's directory back and fails unless it is the file that was written.
class SheetWriter
{
public:
    // `rowsPerSheet` counts the header row; the spreadsheet's own limit unless
    // a test wants to see the continuation without a million rows.
    explicit SheetWriter(const QString &path, int rowsPerSheet = kRowsPerSheet);
    ~SheetWriter();
    SheetWriter(const SheetWriter &) = delete;
    SheetWriter &operator=(const SheetWriter &) = delete;

    // Starts a sheet with a header row. The name is made one the spreadsheet
    // accepts (see ValidSheetName) and distinct from the sheets before it.
    // `textWidths` gives, per column, the characters of the longest text it
    // will hold, so a printed sheet does not cut it (dates and times fit anyway).
    bool addSheet(const QString &name, const QStringList &header, const QList<int> &textWidths = {});
    // Starts the next data row.
    bool newRow();
    void text(int column, const QString &value);
    // The same for UTF-8 text, as the exports read their names: bytes that are
    // no UTF-8 are replaced, not copied.
    void text(int column, const QByteArray &utf8);
    void number(int column, double value);
    void date(int column, QDate day);
    void time(int column, int msOfDay);
    // A date with its time of day, and a span whose hours may pass 24.
    void dateTime(int column, QDate day, int msOfDay);
    void duration(int column, qint64 spanMs);
    // Writes the rest of the file and checks it; false with errorString() when
    // any of it failed.
    bool close();

    // False once a write has failed: the rest of the rows can be skipped.
    bool ok() const;
    QString sheetName() const { return m_sheetName; }
    QString errorString() const;
    // Rows a sheet holds, header included.
    static constexpr int kRowsPerSheet = 1048576;
    // Widest column, in characters, however long a text.
    static constexpr int kMaxColumnWidth = 60;

private:
    bool openSheet(const QString &name);
    void endSheet();
    bool cellStart(int column);
    void stringCell(int column, const QByteArray &utf8);
    void numberCell(int column, double value, const char *style);
    void flushXml(bool always = false);
    void writePart(const QByteArray &name, const QByteArray &xml);

    std::unique_ptr<ZipWriter> m_zip;
    QString m_path;
    std::string m_xml; // the current sheet's XML not yet compressed
    QList<QString> m_sheets; // names in workbook order
    QSet<QString> m_taken;   // case-folded, as the spreadsheet compares sheet names
    // Texts stored once and referred to by number: an export repeats a few
    // hundred names and words millions of times. Past kMaxShared distinct
    // texts the rest go inline, so the table cannot grow with the rows.
    QHash<QByteArray, int> m_shared;
    QList<QByteArray> m_sharedXml;
    qint64 m_sharedUses = 0;
    QString m_sheetName;
    QString m_baseName;
    QStringList m_header;
    QList<int> m_widths;
    std::string m_rowNumber; // the current row's number as text
    int m_continuation = 1;
    int m_row = -1;
    int m_lastColumn = -1;
    bool m_sheetOpen = false;
    int m_rowsPerSheet;
    QString m_error;
};

// A sheet name the spreadsheet accepts: none of []:*?/\ nor control or other
// characters XML cannot hold (each becomes "_"), no apostrophe at either end,
// not empty, at most 31 characters.
QString ValidSheetName(const QString &name);
// The name, or the name with " (2)", " (3)", ... cut to fit, that is not in
// `taken` (compared case-folded).
QString DistinctSheetName(const QString &name, const QSet<QString> &taken);
// Text as a workbook can hold it: valid UTF-8 without the characters XML
// forbids; each byte that is no UTF-8 and each forbidden character becomes
// U+FFFD. Returned XML-escaped for element content.
QByteArray WorkbookText(const QByteArray &utf8);
