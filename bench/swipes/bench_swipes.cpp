// Swipe figures of the built station, run as a user runs it (offscreen, on a
// copied program folder), against ZT reader lines on pseudo-terminals:
//  - latency: one reader, one swipe at a time, from the last byte of the card
//    frame written to the first byte of the station's answer read back, with
//    an attendance table of each given size;
//  - burst: eight readers sending a card each at the same instant, 20 times a
//    second: swipes stored versus sent and the same latency under that load.
// Program folders are generated once into a cache folder and copied per run.

#include "benchprint.h"
#include "stationrun.h"
#include "timedreaderlines.h"
#include "timetext.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTextStream>

#include <algorithm>
#include <cmath>
#include <sqlite3.h>
#include <thread>

using namespace std::chrono;
using namespace std::chrono_literals;

namespace {

double ms(BenchClock::duration d)
{
    return duration<double, std::milli>(d).count();
}

struct Figures
{
    qsizetype count = 0;
    double median = 0, p90 = 0, p99 = 0, max = 0;
};

// Pairs the k-th stamp of each line's replies with its k-th card frame.
Figures latencies(TimedReaderLines &lines, std::vector<BenchClock::time_point> TimedReaderLines::Line::*replies)
{
    std::vector<double> v;
    for (int i = 0; i < lines.count(); ++i) {
        const auto &l = lines.line(i);
        const auto &r = l.*replies;
        for (size_t k = 0; k < std::min(l.sent.size(), r.size()); ++k)
            v.push_back(ms(r[k] - l.sent[k]));
    }
    Figures f;
    if (v.empty())
        return f;
    std::sort(v.begin(), v.end());
    const auto rank = [&v](double p) { return v[std::min(v.size() - 1, size_t(std::ceil(p * double(v.size()))) - 1)]; };
    f.count = qsizetype(v.size());
    f.median = rank(0.5);
    f.p90 = rank(0.9);
    f.p99 = rank(0.99);
    f.max = v.back();
    return f;
}

QString describe(const Figures &f)
{
    return QStringLiteral("median %1 ms, p90 %2 ms, p99 %3 ms, max %4 ms (%5 swipes)")
        .arg(f.median, 0, 'f', 2)
        .arg(f.p90, 0, 'f', 2)
        .arg(f.p99, 0, 'f', 2)
        .arg(f.max, 0, 'f', 2)
        .arg(f.count);
}

// Staff made by punchkeep-gendata, then exactly `rows` swipes of them by bound
// inserts in one transaction, 15 s apart and ending an hour ago.
bool generateFolder(const QString &bin, const QString &folder, qint64 rows)
{
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    const int rc = QProcess::execute(bin + QStringLiteral("/punchkeep-gendata"),
                                     {QStringLiteral("--folder"), folder, QStringLiteral("--persons"), QStringLiteral("1000"),
                                      QStringLiteral("--days"), QStringLiteral("0")});
    if (rc != 0) {
        out() << "punchkeep-gendata failed (" << rc << ")\n";
        return false;
    }
    std::vector<int> cards;
    sqlite3 *db = nullptr;
    sqlite3_stmt *stmt = nullptr;
    sqlite3_open_v2(QFile::encodeName(folder + QStringLiteral("/sysdat.mdb")).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_prepare_v2(db, "SELECT CARDNO FROM staffs ORDER BY CARDNO", -1, &stmt, nullptr);
    while (sqlite3_step(stmt) == SQLITE_ROW)
        cards.push_back(sqlite3_column_int(stmt, 0));
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    if (cards.empty()) {
        out() << "no staff in " << folder << "\n";
        return false;
    }

    struct Door { int mode, lock; };
    constexpr Door doors[] = {{1, 1}, {2, 1}, {0, 0}, {1, 4}};
    if (sqlite3_open_v2(QFile::encodeName(folder + QStringLiteral("/attend.mdb")).constData(), &db, SQLITE_OPEN_READWRITE,
                        nullptr) != SQLITE_OK)
        return false;
    sqlite3_exec(db, "PRAGMA synchronous=OFF; BEGIN", nullptr, nullptr, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO recorder (SYSTIME, SITE, MAKER, CARDNO, MODE, READER, LOCK) VALUES (?, 255, 0, ?, ?, ?, ?)",
                       -1, &stmt, nullptr);
    const QDateTime first = QDateTime::currentDateTime().addSecs(-3600 - 15 * rows);
    quint32 random = 12345;
    bool ok = true;
    for (qint64 i = 0; i < rows && ok; ++i) {
        random = random * 1664525u + 1013904223u;
        const int reader = int(i % 4);
        const QByteArray time = ToDbTime(first.addMSecs(i * 15000 + (random >> 22))).toLatin1();
        sqlite3_bind_text(stmt, 1, time.constData(), int(time.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int(stmt, 2, cards[(random >> 8) % cards.size()]);
        sqlite3_bind_int(stmt, 3, doors[reader].mode);
        sqlite3_bind_int(stmt, 4, reader + 1);
        sqlite3_bind_int(stmt, 5, doors[reader].lock);
        ok = sqlite3_step(stmt) == SQLITE_DONE;
        sqlite3_reset(stmt);
        if (i > 0 && i % 1000000 == 0)
            out() << "  " << i << " rows\n" << Qt::flush;
    }
    sqlite3_finalize(stmt);
    if (!ok)
        out() << "insert failed: " << sqlite3_errmsg(db) << "\n";
    ok = ok && sqlite3_exec(db, "COMMIT; PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

// The cached program folder of that many rows, generated when missing.
QString cachedFolder(const QString &bin, const QString &cache, qint64 rows)
{
    const QString folder = QStringLiteral("%1/swipes-%2").arg(cache).arg(rows);
    if (QFile::exists(folder + QStringLiteral("/attend.mdb")))
        return folder;
    out() << "generating " << rows << " rows into " << folder << " (once)\n" << Qt::flush;
    const auto t0 = BenchClock::now();
    const QString part = folder + QStringLiteral(".part");
    if (!generateFolder(bin, part, rows) || !QDir().rename(part, folder))
        return QString();
    out() << "  done in " << duration_cast<seconds>(BenchClock::now() - t0).count() << " s\n";
    return folder;
}

QList<int> benchCards(const QString &folder, int count)
{
    QList<int> cards;
    sqlite3 *db = nullptr;
    sqlite3_stmt *stmt = nullptr;
    sqlite3_open_v2(QFile::encodeName(folder + QStringLiteral("/sysdat.mdb")).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    // Cards with a photo, so that the station shows one after each swipe.
    sqlite3_prepare_v2(db, "SELECT CARDNO FROM staffs WHERE PHOTO IS NOT NULL ORDER BY CARDNO LIMIT ?", -1, &stmt, nullptr);
    sqlite3_bind_int(stmt, 1, count);
    while (sqlite3_step(stmt) == SQLITE_ROW)
        cards.append(sqlite3_column_int(stmt, 0));
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return cards;
}

// A station on a copy of the folder with one reader per line, answering.
class Session
{
public:
    Session(const QString &bin, const QString &folder, const QString &work, int readers)
        : lines(readers)
        , station(bin, folder, work)
    {
        cards = benchCards(folder, readers + 1);
        warmupCard = cards.value(readers);
    }

    bool begin()
    {
        if (!lines.isValid() || cards.size() <= lines.count()) {
            out() << "cannot set up the reader lines: " << lines.errorString() << "\n";
            return false;
        }
        QStringList devices;
        for (int i = 0; i < lines.count(); ++i)
            devices << lines.line(i).peer->devicePath();
        if (!station.prepare(devices, cards) || !station.start()) {
            out() << "cannot start the station: " << station.errorString() << "\n";
            return false;
        }
        // Until every port is open, a card goes unanswered; the first answer ends the start-up.
        const auto started = BenchClock::now();
        const auto deadline = started + 300s;
        for (int i = 0; i < lines.count(); ++i) {
            while (lines.line(i).answered.empty() && BenchClock::now() < deadline) {
                lines.sendCard(i, warmupCard);
                lines.pumpUntil(BenchClock::now() + 200ms, [&] { return !lines.line(i).answered.empty(); });
            }
            if (lines.line(i).answered.empty()) {
                out() << "the station never answered on line " << i + 1 << "; see " << station.folder() << "/station.log\n";
                return false;
            }
            if (i == 0)
                startup = BenchClock::now() - started;
        }
        // Let late answers to queued warm-up frames arrive before measuring.
        lines.pumpUntil(BenchClock::now() + 1500ms);
        lines.clearStamps();
        return true;
    }

    // Stops the station and prints what it stored against what was sent.
    void end()
    {
        if (!station.stop())
            out() << "station stop: " << station.errorString() << "\n";
        // The cards sent while the station started are left out: some went before a port was open.
        const QMap<int, qint64> stored = station.storedPerPort(warmupCard);
        qint64 sent = 0, kept = 0;
        for (int i = 0; i < lines.count(); ++i) {
            sent += qint64(lines.line(i).sent.size());
            kept += stored.value(i + 1);
        }
        out() << "  stored " << kept << " of " << sent << " swipes sent";
        if (kept != sent) {
            out() << "; per reader:";
            for (int i = 0; i < lines.count(); ++i)
                out() << " " << stored.value(i + 1) << "/" << qint64(lines.line(i).sent.size());
        }
        out() << "\n";
    }

    TimedReaderLines lines;
    StationRun station;
    QList<int> cards; // one per line, then the card for warming up
    int warmupCard = 0;
    BenchClock::duration startup{};
};

void latencyRun(const QString &bin, const QString &folder, const QString &work, qint64 rows, int swipes, milliseconds gap)
{
    out() << "\nLatency, " << rows << " rows, one reader, " << swipes << " swipes " << gap.count()
          << " ms apart (load " << loadAverage() << ")\n" << Qt::flush;
    Session s(bin, folder, work, 1);
    if (!s.begin())
        return;
    out() << "  station start-up to first answer: " << qRound(ms(s.startup)) << " ms\n";
    auto &line = s.lines.line(0);
    int unanswered = 0;
    for (int k = 0; k < swipes; ++k) {
        s.lines.sendCard(0, s.cards[0]);
        const size_t want = line.sent.size();
        s.lines.pumpUntil(BenchClock::now() + 5s, [&] { return line.answered.size() >= want; });
        if (line.answered.size() < want) {
            ++unanswered;
            break; // pairing by order is lost from here on
        }
        s.lines.pumpUntil(BenchClock::now() + gap);
    }
    s.lines.pumpUntil(BenchClock::now() + 1s, [&] { return line.released.size() >= line.sent.size(); });
    out() << "  first answer byte: " << describe(latencies(s.lines, &TimedReaderLines::Line::answered)) << "\n";
    out() << "  lock release byte: " << describe(latencies(s.lines, &TimedReaderLines::Line::released)) << "\n";
    if (unanswered)
        out() << "  a swipe went unanswered for 5 s; stopped there\n";
    s.end();
}

void burstRun(const QString &bin, const QString &folder, const QString &work, qint64 rows, int seconds)
{
    constexpr int readers = 8;
    constexpr auto period = 50ms;
    out() << "\nBurst, " << rows << " rows, " << readers << " readers x 20 swipes a second for " << seconds
          << " s, all readers in the same instant (load " << loadAverage() << ")\n" << Qt::flush;
    Session s(bin, folder, work, readers);
    if (!s.begin())
        return;
    const auto begin = BenchClock::now();
    const int ticks = seconds * 20;
    for (int t = 0; t < ticks; ++t) {
        s.lines.pumpUntil(begin + t * period);
        for (int i = 0; i < readers; ++i)
            s.lines.sendCard(i, s.cards[i]);
    }
    const auto lastSent = BenchClock::now();
    const auto allAnswered = [&] {
        for (int i = 0; i < readers; ++i)
            if (s.lines.line(i).answered.size() < s.lines.line(i).sent.size())
                return false;
        return true;
    };
    s.lines.pumpUntil(lastSent + 30s, allAnswered);
    out() << "  last answer " << qRound(ms(BenchClock::now() - lastSent)) << " ms after the last card\n";
    // The lock release follows its answer closely.
    s.lines.pumpUntil(BenchClock::now() + 1s);
    qint64 sent = 0, answered = 0;
    for (int i = 0; i < readers; ++i) {
        sent += qint64(s.lines.line(i).sent.size());
        answered += qint64(std::min(s.lines.line(i).answered.size(), s.lines.line(i).sent.size()));
    }
    out() << "  answered " << answered << " of " << sent << " swipes\n";
    const Figures f = latencies(s.lines, &TimedReaderLines::Line::answered);
    out() << "  first answer byte: " << describe(f) << "\n";
    out() << "  lock release byte: " << describe(latencies(s.lines, &TimedReaderLines::Line::released)) << "\n";
    // Start byte, length, five data bytes, check, end: 9 bytes of 10 bits each.
    const double wire = 9 * 10 * 1000.0 / 19200;
    out() << "  one card frame on the wire at 19200 baud: " << QString::number(wire, 'f', 2) << " ms; median = "
          << QString::number(f.median / wire, 'f', 2) << " frames, p99 = " << QString::number(f.p99 / wire, 'f', 2)
          << " frames\n";
    s.end();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Swipe latency and burst figures of the built station."));
    parser.addHelpOption();
    const QCommandLineOption rowsOpt(QStringLiteral("rows"), QStringLiteral("Attendance table sizes for latency (default 10000,5000000)."),
                                     QStringLiteral("list"), QStringLiteral("10000,5000000"));
    const QCommandLineOption swipesOpt(QStringLiteral("swipes"), QStringLiteral("Swipes per latency run (default 500)."),
                                       QStringLiteral("n"), QStringLiteral("500"));
    const QCommandLineOption gapOpt(QStringLiteral("gap"), QStringLiteral("Milliseconds between latency swipes (default 100)."),
                                    QStringLiteral("ms"), QStringLiteral("100"));
    const QCommandLineOption burstOpt(QStringLiteral("burst-seconds"), QStringLiteral("Burst duration, 0 for none (default 60)."),
                                      QStringLiteral("s"), QStringLiteral("60"));
    const QCommandLineOption burstRowsOpt(QStringLiteral("burst-rows"), QStringLiteral("Attendance table size for the burst (default 10000)."),
                                          QStringLiteral("n"), QStringLiteral("10000"));
    const QCommandLineOption binOpt(QStringLiteral("bin"), QStringLiteral("Folder of the built station and punchkeep-gendata."),
                                    QStringLiteral("dir"), QStringLiteral(PUNCHKEEP_BIN_DIR));
    const QCommandLineOption cacheOpt(QStringLiteral("cache"), QStringLiteral("Folder of the generated program folders."),
                                      QStringLiteral("dir"), QStringLiteral(PUNCHKEEP_BENCH_CACHE));
    parser.addOptions({rowsOpt, swipesOpt, gapOpt, burstOpt, burstRowsOpt, binOpt, cacheOpt});
    parser.process(app);

    const QString bin = parser.value(binOpt);
    const QString cache = parser.value(cacheOpt);
    QDir().mkpath(cache);
    const int swipes = parser.value(swipesOpt).toInt();
    const int burstSeconds = parser.value(burstOpt).toInt();
    const qint64 burstRows = parser.value(burstRowsOpt).toLongLong();
    out() << "bench_swipes: " << std::thread::hardware_concurrency() << " cores, load " << loadAverage()
          << "; station " << bin << "/punchkeep, ZT line (19200 baud) on pseudo-terminals, readers with Capture off\n";

    for (const QString &n : parser.value(rowsOpt).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const qint64 rows = n.toLongLong();
        const QString folder = cachedFolder(bin, cache, rows);
        if (folder.isEmpty())
            return 1;
        latencyRun(bin, folder, cache, rows, swipes, milliseconds(parser.value(gapOpt).toInt()));
    }
    if (burstSeconds > 0) {
        const QString folder = cachedFolder(bin, cache, burstRows);
        if (folder.isEmpty())
            return 1;
        burstRun(bin, folder, cache, burstRows, burstSeconds);
    }
    out() << "\nload at the end " << loadAverage() << "\n";
    return 0;
}
