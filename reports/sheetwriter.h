#pragma once

#include <QDate>
#include <QSet>
#include <QString>
#include <QStringList>

struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;

// A workbook (.xlsx) written row after row, holding at most one row in memory
// whatever its size. Cells go into the current row of the current sheet; a
// sheet that runs out of rows continues on a new one with the same header.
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
    bool addSheet(const QString &name, const QStringList &header);
    // Starts the next data row.
    bool newRow();
    void text(int column, const QString &value);
    // The same for text already in UTF-8, as the exports keep their names.
    void text(int column, const QByteArray &utf8);
    void number(int column, double value);
    void date(int column, QDate day);
    void time(int column, int msOfDay);
    // Writes the file; false with errorString() when it cannot.
    bool close();

    QString sheetName() const { return m_sheetName; }
    const QString &errorString() const { return m_error; }
    // Rows a sheet holds, header included.
    static constexpr int kRowsPerSheet = 1048576;

private:
    bool openSheet(const QString &name);
    void remember(int result);

    lxw_workbook *m_book = nullptr;
    lxw_worksheet *m_sheet = nullptr;
    lxw_format *m_dateFormat = nullptr;
    lxw_format *m_timeFormat = nullptr;
    QSet<QString> m_taken; // case-folded, as the spreadsheet compares sheet names
    QString m_sheetName;
    QString m_baseName;
    QStringList m_header;
    int m_continuation = 1;
    int m_row = 0;
    int m_rowsPerSheet;
    QString m_error;
};

// A sheet name the spreadsheet accepts: none of []:*?/\ (each becomes "_"), no
// apostrophe at either end, not empty, at most 31 characters.
QString ValidSheetName(const QString &name);
// The name, or the name with " (2)", " (3)", ... cut to fit, that is not in
// `taken` (compared case-folded).
QString DistinctSheetName(const QString &name, const QSet<QString> &taken);
