#include "sheetwriter.h"

#include <QFile>

#include <xlsxwriter.h>

namespace {

constexpr int kMaxSheetName = 31;

// Serial day numbers count from 30 December 1899.
const qint64 kSerialEpoch = QDate(1899, 12, 30).toJulianDay();

QString cut(const QString &text, int length)
{
    if (text.size() <= length)
        return text;
    // Never leave half of a surrogate pair behind.
    if (text.at(length - 1).isHighSurrogate())
        --length;
    return text.left(length);
}

} // namespace

QString ValidSheetName(const QString &name)
{
    QString valid = name;
    for (QChar &c : valid)
        if (QStringLiteral("[]:*?/\\").contains(c))
            c = QLatin1Char('_');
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
    for (int n = 2; taken.contains(candidate.toCaseFolded()); ++n) {
        const QString suffix = QStringLiteral(" (%1)").arg(n);
        candidate = cut(name, kMaxSheetName - int(suffix.size())) + suffix;
    }
    return candidate;
}

SheetWriter::SheetWriter(const QString &path, int rowsPerSheet)
    : m_rowsPerSheet(qMax(2, rowsPerSheet))
{
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    options.use_zip64 = LXW_TRUE; // millions of rows pass the 4 GB of a plain zip
    m_book = workbook_new_opt(QFile::encodeName(path).constData(), &options);
    if (!m_book) {
        m_error = QStringLiteral("cannot start the workbook");
        return;
    }
    m_dateFormat = workbook_add_format(m_book);
    format_set_num_format(m_dateFormat, "dd/mm/yyyy");
    m_timeFormat = workbook_add_format(m_book);
    format_set_num_format(m_timeFormat, "hh:mm:ss");
}

SheetWriter::~SheetWriter()
{
    // Closing is the only way the library frees a workbook; the temporary file
    // it writes is dropped by its owner.
    if (m_book)
        workbook_close(m_book);
}

bool SheetWriter::addSheet(const QString &name, const QStringList &header)
{
    m_baseName = DistinctSheetName(ValidSheetName(name), m_taken);
    m_header = header;
    m_continuation = 1;
    return openSheet(m_baseName);
}

bool SheetWriter::openSheet(const QString &name)
{
    if (!m_book)
        return false;
    m_sheetName = name;
    m_taken.insert(name.toCaseFolded());
    m_sheet = workbook_add_worksheet(m_book, name.toUtf8().constData());
    if (!m_sheet) {
        m_error = QStringLiteral("the workbook refuses the sheet name '%1'").arg(name);
        return false;
    }
    m_row = 0;
    for (int c = 0; c < m_header.size(); ++c) {
        // Wide enough for a date or a time without "####".
        worksheet_set_column(m_sheet, lxw_col_t(c), lxw_col_t(c), 12, nullptr);
        text(c, m_header.at(c));
    }
    return m_error.isEmpty();
}

bool SheetWriter::newRow()
{
    if (!m_sheet)
        return false;
    if (m_row + 1 >= m_rowsPerSheet) {
        const QString next = DistinctSheetName(
            cut(m_baseName, kMaxSheetName - 5) + QStringLiteral(" (%1)").arg(++m_continuation), m_taken);
        if (!openSheet(next))
            return false;
    }
    ++m_row;
    return true;
}

void SheetWriter::text(int column, const QString &value)
{
    if (m_sheet && !value.isEmpty())
        remember(worksheet_write_string(m_sheet, lxw_row_t(m_row), lxw_col_t(column), value.toUtf8().constData(), nullptr));
}

void SheetWriter::text(int column, const QByteArray &utf8)
{
    if (m_sheet && !utf8.isEmpty())
        remember(worksheet_write_string(m_sheet, lxw_row_t(m_row), lxw_col_t(column), utf8.constData(), nullptr));
}

void SheetWriter::number(int column, double value)
{
    if (m_sheet)
        remember(worksheet_write_number(m_sheet, lxw_row_t(m_row), lxw_col_t(column), value, nullptr));
}

void SheetWriter::date(int column, QDate day)
{
    if (m_sheet && day.isValid())
        remember(worksheet_write_number(m_sheet, lxw_row_t(m_row), lxw_col_t(column),
                                        double(day.toJulianDay() - kSerialEpoch), m_dateFormat));
}

void SheetWriter::time(int column, int msOfDay)
{
    if (m_sheet)
        remember(worksheet_write_number(m_sheet, lxw_row_t(m_row), lxw_col_t(column), msOfDay / 86400000.0,
                                        m_timeFormat));
}

void SheetWriter::remember(int result)
{
    if (result != LXW_NO_ERROR && m_error.isEmpty())
        m_error = QString::fromUtf8(lxw_strerror(lxw_error(result)));
}

bool SheetWriter::close()
{
    if (!m_book)
        return false;
    const lxw_error result = workbook_close(m_book);
    m_book = nullptr;
    m_sheet = nullptr;
    if (result != LXW_NO_ERROR) {
        m_error = QString::fromUtf8(lxw_strerror(result));
        return false;
    }
    return m_error.isEmpty();
}
