/*
 * Exports every attendance record to a text file or a workbook. ExportRecords opens the attendance
 * database read-only inside one read transaction, counts the rows and loads the staff names by
 * card from the system database. It then streams the records in time order through a RowWriter,
 * chosen by format, into the replacement file's temporary path. Stored times are parsed by hand,
 * and each writer turns them into its own line or cells. Progress is reported every few thousand
 * rows, and the replacement file is committed only after the writer has finished without error.
 */
#include "recordexport.h"

#include "exporttarget.h"
#include "recordquery.h"
#include "replacementfile.h"
#include "sheetwriter.h"
#include "stafftable.h"

#include <QByteArray>
#include <QFile>
#include <QHash>

#include <sqlite3.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <cstdio>
#include <memory>

namespace {

// Rows between progress calls, and between checks of the writer for a failed write.
constexpr qint64 kProgressStep = 4096;

struct DbCloser
{
    void operator()(sqlite3 *db) const { sqlite3_close_v2(db); }
};
using Db = std::unique_ptr<sqlite3, DbCloser>;

struct StmtFinalizer
{
    void operator()(sqlite3_stmt *s) const { sqlite3_finalize(s); }
};
using Stmt = std::unique_ptr<sqlite3_stmt, StmtFinalizer>;

struct Reading
{
    Db db;
    QString error;
};

Reading openReadOnly(const QString &path)
{
    sqlite3 *raw = nullptr;
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &raw, SQLITE_OPEN_READONLY, nullptr);
    // sqlite3_open_v2 can return a connection even when it fails, so the handle is wrapped either
    // way. Its message is read before reset closes it.
    Reading r{Db(raw), QString()};
    if (rc != SQLITE_OK) {
        r.error = path + QStringLiteral(": ") + QString::fromUtf8(raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc));
        r.db.reset();
        return r;
    }
    // The station writes a swipe in milliseconds; wait out such a write.
    sqlite3_busy_timeout(raw, 5000);
    return r;
}

QString dbError(sqlite3 *db)
{
    return QString::fromUtf8(sqlite3_errmsg(db));
}

Stmt prepare(sqlite3 *db, const char *sql)
{
    sqlite3_stmt *s = nullptr;
    // On failure the statement stays null, so callers test the Stmt and take the reason from
    // dbError.
    sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
    return Stmt(s);
}

// The stored time, cut to whole seconds.
struct StoredTime
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

int digits(const unsigned char *p, int count)
{
    // Example: "09" gives 9, and "0a" gives -1. Every field's range check in parseStoredTime
    // rejects -1.
    int v = 0;
    for (int i = 0; i < count; ++i) {
        if (p[i] < '0' || p[i] > '9')
            return -1;
        v = v * 10 + (p[i] - '0');
    }
    return v;
}

// Hand-parsed: an export reads millions of them.
bool parseStoredTime(const unsigned char *p, int length, StoredTime &t)
{
    // The text must have at least the "YYYY-MM-DD HH:MM:SS" layout. The character between date and
    // time is not checked, and anything past the 19th byte, such as fractions of a second, is
    // ignored.
    if (!p || length < 19 || p[4] != '-' || p[7] != '-' || p[13] != ':' || p[16] != ':')
        return false;
    t = {digits(p, 4), digits(p + 5, 2), digits(p + 8, 2), digits(p + 11, 2), digits(p + 14, 2), digits(p + 17, 2)};
    return t.year >= 0 && t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= 31 && t.hour >= 0 && t.hour <= 23
        && t.minute >= 0 && t.minute <= 59 && t.second >= 0 && t.second <= 59;
}

// A mode or port column; a value past int is as unknown as any other stray one.
int code(sqlite3_stmt *s, int column)
{
    const qint64 v = sqlite3_column_int64(s, column);
    // Example: 5000000000 gives -1, which the writers show as the other mode or the last port
    // label.
    return v < INT_MIN || v > INT_MAX ? -1 : int(v);
}

void appendPadded(QByteArray &out, qint64 value, int width)
{
    char text[24];
    // "%.5d" and "%.9d": at least that many digits, a minus sign before them.
    const int n = std::snprintf(text, sizeof text, "%.*lld", width, static_cast<long long>(value));
    out.append(text, n);
}

void appendTwo(QByteArray &out, int value)
{
    // Always writes two digits: 7 gives "07", and 123 keeps only its last two, "23".
    out.append(char('0' + value / 10 % 10));
    out.append(char('0' + value % 10));
}

// Names of the staff table by card number, in the forms the writers use.
struct Holders
{
    // A card listed twice keeps the name inserted last.
    QHash<qint64, QByteArray> names; // UTF-8, as stored
    // Used to size the workbook's name column.
    int longestName = 0;             // in characters
};

bool readHolders(const QString &systemPath, Holders &holders, QString &error)
{
    Reading r = openReadOnly(systemPath);
    if (!r.db) {
        error = r.error;
        return false;
    }
    const QByteArray sql = (QStringLiteral("SELECT CARDNO, ") + ShownNameColumn() + QStringLiteral(" FROM staffs")).toUtf8();
    const Stmt q = prepare(r.db.get(), sql.constData());
    if (!q) {
        error = dbError(r.db.get());
        return false;
    }
    int rc;
    while ((rc = sqlite3_step(q.get())) == SQLITE_ROW) {
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(q.get(), 1));
        // A null name is stored as an empty one, so every card read gets an entry.
        const QByteArray name(text ? text : "", sqlite3_column_bytes(q.get(), 1));
        holders.names.insert(sqlite3_column_int64(q.get(), 0), name);
        holders.longestName = qMax(holders.longestName, int(QString::fromUtf8(name).size()));
    }
    // A step ending on anything but SQLITE_DONE is a read error, not a short list.
    if (rc != SQLITE_DONE) {
        error = dbError(r.db.get());
        return false;
    }
    return true;
}

// One writer per format: begin() once, row() per record, finish() at the end.
class RowWriter
{
public:
    virtual ~RowWriter() = default;
    // Must succeed before any row() call; row() uses the file or book that begin() opened.
    virtual bool begin(const QString &path, const Holders &holders) = 0;
    // `time` is null when the stored text is no time; `rawTime` is that text.
    virtual void row(const StoredTime *time, const QByteArray &rawTime, qint64 maker, qint64 card,
                     const QByteArray *name, int mode, int reader, int lock) = 0;
    virtual bool finish() = 0;
    // False once a write failed, so the rows after it need not be read.
    virtual bool ok() const = 0;
    virtual QString errorString() const = 0;
};

class TextWriter final : public RowWriter
{
public:
    explicit TextWriter(const DateTimeNames &names)
    {
        for (int m = 0; m < 12; ++m)
            m_months[m] = names.shortMonths.value(m).toUtf8();
        m_dateSeparator = names.dateSeparator.toUtf8();
        m_timeSeparator = names.timeSeparator.toUtf8();
        for (int mode = 0; mode < 3; ++mode)
            m_modes[mode] = QByteArray(" {") + ModeName(mode).toUtf8() + "}\r\n";
        m_otherMode = QByteArray(" {") + ModeName(-1).toUtf8() + "}\r\n";
        m_line.reserve(256);
    }
    ~TextWriter() override
    {
        if (m_file)
            std::fclose(m_file);
    }

    bool begin(const QString &path, const Holders &) override
    {
        m_file = std::fopen(QFile::encodeName(path).constData(), "wb");
        if (!m_file) {
            m_error = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        // A 1 MiB buffer turns the many short lines into few large writes.
        std::setvbuf(m_file, nullptr, _IOFBF, 1 << 20);
        return true;
    }

    void row(const StoredTime *t, const QByteArray &rawTime, qint64 maker, qint64 card, const QByteArray *name,
             int mode, int, int) override
    {
        m_line.clear();
        if (t) {
            appendPadded(m_line, t->year, 4);
            m_line += m_dateSeparator;
            // parseStoredTime admits only months 1 to 12, so the index stays within 0 to 11.
            m_line += m_months[t->month - 1];
            m_line += m_dateSeparator;
            appendTwo(m_line, t->day);
            m_line += ' ';
            appendTwo(m_line, t->hour);
            m_line += m_timeSeparator;
            appendTwo(m_line, t->minute);
            m_line += m_timeSeparator;
            appendTwo(m_line, t->second);
        } else {
            // A time that could not be parsed is copied as stored.
            m_line += rawTime;
        }
        m_line += ' ';
        appendPadded(m_line, maker, 5);
        m_line += ' ';
        appendPadded(m_line, card, 9);
        m_line += " \"";
        m_line += name ? *name : QByteArrayLiteral("[NO NAME]");
        m_line += '"';
        m_line += mode >= 0 && mode < 3 ? m_modes[mode] : m_otherMode;
        // Only the first failure's errno is kept. An errno of 0 is recorded as EIO, so a failed
        // write is never taken as no failure.
        if (std::fwrite(m_line.constData(), 1, size_t(m_line.size()), m_file) != size_t(m_line.size()) && !m_errno)
            m_errno = errno ? errno : EIO;
    }

    bool finish() override
    {
        // The stream's error flag is read before fclose releases the stream.
        const bool failed = std::ferror(m_file) != 0;
        // Cleared so that a close failure leaves its own errno.
        errno = 0;
        const int closed = std::fclose(m_file);
        if (closed != 0 && !m_errno)
            m_errno = errno;
        m_file = nullptr;
        if (failed || closed != 0) {
            m_error = QString::fromLocal8Bit(std::strerror(m_errno ? m_errno : EIO));
            return false;
        }
        return true;
    }

    // Also false after finish(), which sets the file to null.
    bool ok() const override { return m_file && std::ferror(m_file) == 0; }
    QString errorString() const override { return m_error; }

private:
    std::FILE *m_file = nullptr;
    int m_errno = 0; // of the first failed write
    std::array<QByteArray, 12> m_months;
    QByteArray m_dateSeparator;
    QByteArray m_timeSeparator;
    std::array<QByteArray, 3> m_modes;
    QByteArray m_otherMode;
    QByteArray m_line;
    QString m_error;
};

class WorkbookWriter final : public RowWriter
{
public:
    explicit WorkbookWriter(const PortLabels &ports)
    {
        // Slots 0 to 8 hold the labels of ports 0 to 8, and slot 9 holds the label of -1, used for
        // any other value.
        for (int port = 0; port < 10; ++port)
            m_ports[port] = ports.label(port == 9 ? -1 : port).toUtf8();
        for (int mode = 0; mode < 3; ++mode)
            m_modes[mode] = ModeName(mode).toUtf8();
        m_otherMode = ModeName(-1).toUtf8();
    }

    bool begin(const QString &path, const Holders &holders) override
    {
        m_book = std::make_unique<SheetWriter>(path);
        int port = 0;
        for (const QByteArray &label : m_ports)
            port = qMax(port, int(QString::fromUtf8(label).size()));
        // The name column is at least as wide as the 9-character "[NO NAME]" placeholder: sizeof
        // less the terminator.
        const int name = qMax(holders.longestName, int(sizeof "[NO NAME]" - 1));
        return m_book->addSheet(QStringLiteral("RECORDS"),
                                {QStringLiteral("DATE"), QStringLiteral("TIME"), QStringLiteral("EXTCODE"),
                                 QStringLiteral("CARDNO"), QStringLiteral("NAME"), QStringLiteral("MODE"),
                                 QStringLiteral("READER"), QStringLiteral("LOCK")},
                                {0, 0, 0, 0, name, 0, port, port});
    }

    void row(const StoredTime *t, const QByteArray &rawTime, qint64 maker, qint64 card, const QByteArray *name,
             int mode, int reader, int lock) override
    {
        // A row the book refuses gets no cells.
        if (!m_book->newRow())
            return;
        if (t) {
            m_book->date(0, QDate(t->year, t->month, t->day));
            // The time of day in milliseconds. Example: 08:30:15 gives (8*60+30)*60+15 = 30615 s,
            // so 30615000 ms.
            m_book->time(1, ((t->hour * 60 + t->minute) * 60 + t->second) * 1000);
        } else {
            m_book->text(0, rawTime);
        }
        m_book->number(2, double(maker));
        m_book->number(3, double(card));
        m_book->text(4, name ? *name : QByteArrayLiteral("[NO NAME]"));
        m_book->text(5, mode >= 0 && mode < 3 ? m_modes[mode] : m_otherMode);
        m_book->text(6, port(reader));
        m_book->text(7, port(lock));
    }

    bool finish() override { return m_book->close(); }
    bool ok() const override { return m_book->ok(); }
    QString errorString() const override { return m_book ? m_book->errorString() : QString(); }

private:
    // Example: 3 gives port 3's label, and 12 or -1 gives slot 9.
    const QByteArray &port(int value) const { return m_ports[value >= 0 && value <= 8 ? value : 9]; }

    std::unique_ptr<SheetWriter> m_book;
    std::array<QByteArray, 10> m_ports; // 0..8, then "ERROR"
    std::array<QByteArray, 3> m_modes;
    QByteArray m_otherMode;
};

} // namespace

ExportOutcome ExportOutcome::failure(Result result, QString message, QString reason)
{
    ExportOutcome o;
    o.result = result;
    o.message = std::move(message);
    o.reason = std::move(reason);
    return o;
}

ExportOutcome ExportOutcome::readFailure(QString reason)
{
    return failure(Result::ReadFailed, QStringLiteral("Cannot read the attendance records."), std::move(reason));
}

// An empty optional means there are records to export. A failed check becomes a read failure, and
// a table with no rows gives NoRecord.
std::optional<ExportOutcome> NothingToExport(QSqlDatabase att)
{
    QString error;
    const std::optional<bool> any = HasRecords(att, &error);
    if (!any)
        return ExportOutcome::readFailure(error);
    if (!*any)
        return ExportOutcome::failure(ExportOutcome::Result::NoRecord, QStringLiteral("No record."), QString());
    return std::nullopt;
}

QString ExportTargetMessage(ExportFormat format, const QString &target)
{
    return format == ExportFormat::Text ? QStringLiteral("File locked and cannot be used for exporting.")
                                        : QStringLiteral("Cannot replace file: ") + target;
}

ExportOutcome ExportRecords(const ExportJob &job, const std::function<void(qint64, qint64)> &progress)
{
    using Result = ExportOutcome::Result;
    const auto readFailure = &ExportOutcome::readFailure;

    Reading att = openReadOnly(job.attendancePath);
    if (!att.db)
        return readFailure(att.error);
    sqlite3 *db = att.db.get();
    // One read transaction: the count and the rows are the same snapshot, and
    // swipes stored meanwhile wait for the next export.
    if (sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK)
        return readFailure(dbError(db));
    // The count is read inside the transaction, so total matches the rows stepped below. With no
    // rows, neither the staff table nor the target is touched.
    const Stmt count = prepare(db, "SELECT count(*) FROM recorder");
    if (!count || sqlite3_step(count.get()) != SQLITE_ROW)
        return readFailure(dbError(db));
    const qint64 total = sqlite3_column_int64(count.get(), 0);
    if (total == 0)
        return ExportOutcome::failure(Result::NoRecord, QStringLiteral("No record."), QString());

    Holders holders;
    QString error;
    if (!readHolders(job.systemPath, holders, error))
        return readFailure(error);

    // SEQ orders records that share the same SYSTIME.
    const Stmt rows = prepare(db, "SELECT SYSTIME, MAKER, CARDNO, MODE, READER, LOCK FROM recorder ORDER BY SYSTIME, SEQ");
    if (!rows)
        return readFailure(dbError(db));

    const QString targetMessage = ExportTargetMessage(job.format, job.target);
    ReplacementFile file(job.target);
    if (const std::optional<ExportOutcome> refused =
            PrepareExportTarget(file, job.target, {job.attendancePath, job.systemPath}, targetMessage))
        return *refused;
    std::unique_ptr<RowWriter> writer;
    if (job.format == ExportFormat::Text)
        writer = std::make_unique<TextWriter>(job.names);
    else
        writer = std::make_unique<WorkbookWriter>(job.ports);
    // The writer gets the temporary path; commit() runs only once the writer has finished without
    // error.
    if (!writer->begin(file.temporaryPath(), holders))
        return ExportOutcome::failure(Result::TargetFailed, targetMessage, writer->errorString());

    if (progress)
        progress(0, total);
    qint64 done = 0;
    QByteArray rawTime;
    int rc;
    while ((rc = sqlite3_step(rows.get())) == SQLITE_ROW) {
        sqlite3_stmt *s = rows.get();
        const unsigned char *timeText = sqlite3_column_text(s, 0);
        const int timeLength = sqlite3_column_bytes(s, 0);
        StoredTime t;
        const bool timeRead = parseStoredTime(timeText, timeLength, t);
        // rawTime is refreshed only when parsing fails. When the time parsed, the writers get a
        // non-null time and ignore rawTime.
        if (!timeRead)
            rawTime = QByteArray(reinterpret_cast<const char *>(timeText), timeLength);
        const qint64 card = sqlite3_column_int64(s, 2);
        // A card with no staff entry passes a null name, which the writers write as the
        // placeholder.
        const auto name = holders.names.constFind(card);
        writer->row(timeRead ? &t : nullptr, rawTime, sqlite3_column_int64(s, 1), card,
                    name == holders.names.constEnd() ? nullptr : &name.value(), code(s, 3), code(s, 4), code(s, 5));
        // The writer is checked, and progress reported, only at rows 4096, 8192 and so on. A
        // failed write can therefore be followed by up to 4095 more rows before the loop stops.
        if (++done % kProgressStep == 0) {
            if (!writer->ok())
                break; // a full disk stays full: the rest would be written nowhere
            if (progress)
                progress(done, total);
        }
    }
    // After a break, rc is still SQLITE_ROW. That is not a read error here; it fails the export
    // below as a target failure.
    if (rc != SQLITE_DONE && rc != SQLITE_ROW)
        return readFailure(dbError(db));
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);

    // Finished also after a failed write, so the writer says why.
    const bool written = writer->finish();
    // Short-circuit order matters: commit() is reached only after a finished read and a clean
    // finish().
    if (rc != SQLITE_DONE || !written || !file.commit())
        return ExportOutcome::failure(Result::TargetFailed, targetMessage,
                      writer->errorString().isEmpty() ? file.errorString() : writer->errorString());
    // The last call reports the full count, which the periodic calls reach only when it is a
    // multiple of 4096.
    if (progress)
        progress(done, total);
    ExportOutcome o;
    o.rows = done;
    return o;
}
