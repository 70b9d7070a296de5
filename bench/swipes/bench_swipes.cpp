// Swipe figures of the built station, run as a user runs it (offscreen, on a
// copied program folder), against ZT reader lines on pseudo-terminals:
//  - latency: one reader, one swipe at a time, from the last byte of the card
//    frame written to the first byte of the station's answer read back, with
//    an attendance table of each given size;
//  - burst: eight readers sending a card each at the same instant, 20 times a
//    second: swipes stored versus sent and the same latency under that load;
//  - locked: the latency run again while another process takes the attendance
//    file's write lock for 3 s every 30 s, beside a quiet run of the same length.
// Program folders are generated once into a cache folder and copied per run.

#include "benchsupport.h"
#include "stationfolder.h"
#include "stationsession.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QProcess>

#include <algorithm>
#include <cmath>
#include <thread>

using namespace std::chrono;
using namespace std::chrono_literals;

namespace {

// Latency summary in milliseconds. When no reply could be paired, count is 0 and every figure
// stays 0.
struct Figures
{
    qsizetype count = 0;
    double median = 0, p90 = 0, p99 = 0, max = 0;
};

// Pairs the k-th stamp of each line's replies with its k-th card frame.
Figures latencies(TimedReaderLines &lines, std::vector<BenchClock::time_point> TimedReaderLines::Line::*replies)
{
    // Takes samples from every line, pairing only up to the shorter of sent and replies. With 500
    // sent and 498 answered, 498 samples are taken. Because replies is a member pointer, the same
    // code serves answered and released stamps.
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
    // Nearest rank: index ceil(p·n)−1, clamped to the last entry. With n=500, the median is index
    // 249, p90 index 449 and p99 index 494.
    const auto rank = [&v](double p) { return v[std::min(v.size() - 1, size_t(std::ceil(p * double(v.size()))) - 1)]; };
    f.count = qsizetype(v.size());
    f.median = rank(0.5);
    f.p90 = rank(0.9);
    f.p99 = rank(0.99);
    f.max = v.back();
    return f;
}

// Formats a summary with two decimals, for one line of the report.
QString describe(const Figures &f)
{
    return QStringLiteral("median %1 ms, p90 %2 ms, p99 %3 ms, max %4 ms (%5 swipes)")
        .arg(f.median, 0, 'f', 2)
        .arg(f.p90, 0, 'f', 2)
        .arg(f.p99, 0, 'f', 2)
        .arg(f.max, 0, 'f', 2)
        .arg(f.count);
}

// A station on a copy of the folder with one ZT reader in mode IN per line,
// each its own lock; the bench cards may pass everywhere.
class Session : public StationSession
{
public:
    // Opens one ZT line per reader and asks for readers+1 cards with a photo.
    Session(const QString &bin, const QString &folder, const QString &work, int readers)
        : StationSession(bin, folder, work, QList<ReaderPeer::Line>(readers, ReaderPeer::Line::Zt))
        , cards(cardsWithPhoto(folder, readers + 1))
    {
    }

    // Refuses to start unless there is a card for each line plus one more. Each reader row gets
    // port i+1 and an output port equal to its own port, so every reader drives its own lock.
    // Every card gets rights everywhere, and the last card is handed to StationSession::begin.
    bool begin()
    {
        if (cards.size() <= lines.count()) {
            out() << "too few registered cards with a photo\n";
            return false;
        }
        QList<ReaderRow> readers;
        for (int i = 0; i < lines.count(); ++i) {
            ReaderRow row;
            row.port = i + 1;
            row.enabled = true;
            row.desc = QStringLiteral("Bench door %1").arg(row.port);
            row.model = 1;
            row.mode = 1;
            row.outPort = row.port;
            readers << row;
        }
        QList<CardRights> rights;
        for (int card : cards)
            rights << CardRights::everywhere(card);
        return StationSession::begin(readers, rights, cards.back());
    }

    QList<int> cards; // one per line, then the card for warming up
};

// Suffix for the run headings that tells whether forwarding is on or off.
QString forwardingText(bool on)
{
    return on ? QStringLiteral(", forwarding on (outbox noted)") : QStringLiteral(", forwarding off");
}

// Sends one card at a time, waits up to 5 s until the answer count catches up with the send count,
// then idles for gap. After the loop it waits up to 1 s for the lock-release byte of each swipe
// before reporting both latencies.
void latencyRun(const QString &bin, const QString &folder, const QString &work, qint64 rows, int swipes, milliseconds gap,
                bool forwarding)
{
    out() << "\nLatency, " << rows << " rows, one reader, " << swipes << " swipes " << gap.count()
          << " ms apart" << forwardingText(forwarding) << " (load " << loadAverage() << ")\n" << Qt::flush;
    Session s(bin, folder, work, 1);
    s.station.setForwarding(forwarding);
    if (!s.begin())
        return;
    out() << "  station start-up to first answer: " << qRound(ms(s.startup)) << " ms\n";
    auto &line = s.lines.line(0);
    int unanswered = 0;
    for (int k = 0; k < swipes; ++k) {
        s.lines.sendCard(0, s.cards[0]);
        // want is the send count including this card, so the wait ends as soon as this card's
        // answer arrives.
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

// Another program that takes the write lock of a file for holdMs every periodMs.
class PeriodicWriter
{
public:
    // The script sleeps period−hold, then holds an immediate transaction (the SQLite write lock)
    // for hold. With 3000 and 30000, the holds fall about 27–30 s, 57–60 s and 87–90 s after
    // start. isolation_level=None leaves BEGIN and COMMIT to the script. start returns true only
    // once the script has printed 'ready' within 10 s.
    bool start(const QString &path, int holdMs, int periodMs)
    {
        const QString script = QStringLiteral(
            "import sqlite3, sys, time\n"
            "c = sqlite3.connect(sys.argv[1], isolation_level=None, timeout=60)\n"
            "hold, period = int(sys.argv[2]) / 1000, int(sys.argv[3]) / 1000\n"
            "print('ready', flush=True)\n"
            "while True:\n"
            "    time.sleep(period - hold)\n"
            "    c.execute('BEGIN IMMEDIATE')\n"
            "    time.sleep(hold)\n"
            "    c.execute('COMMIT')\n");
        m_process.start(QStringLiteral("python3"), {QStringLiteral("-c"), script, path, QString::number(holdMs),
                                                   QString::number(periodMs)});
        return m_process.waitForStarted(10000) && m_process.waitForReadyRead(10000);
    }
    // The script loops forever, so it is killed and then waited for.
    ~PeriodicWriter()
    {
        m_process.kill();
        m_process.waitForFinished(10000);
    }

private:
    QProcess m_process;
};

// Sends a swipe every 100 ms for the given seconds whether or not answers came, so swipes queue up
// while the lock is held. In the quiet run the writer is never started. A 90 s locked run holds
// the lock about three times.
void lockedRun(const QString &bin, const QString &folder, const QString &work, qint64 rows, int seconds, bool locked)
{
    constexpr auto gap = 100ms;
    out() << "\n" << (locked ? "Locked" : "Quiet") << ", " << rows << " rows, one reader, a swipe every "
          << gap.count() << " ms for " << seconds << " s"
          << (locked ? ", another process holding the write lock 3 s every 30 s" : "") << " (load " << loadAverage()
          << ")\n" << Qt::flush;
    Session s(bin, folder, work, 1);
    if (!s.begin())
        return;
    PeriodicWriter writer;
    // The writer locks attend.mdb in the station's own copy of the folder.
    if (locked && !writer.start(QDir(s.station.folder()).filePath(QStringLiteral("attend.mdb")), 3000, 30000)) {
        out() << "  cannot start the other writer (python3)\n";
        return;
    }
    auto &line = s.lines.line(0);
    const auto end = BenchClock::now() + std::chrono::seconds(seconds);
    while (BenchClock::now() < end) {
        s.lines.sendCard(0, s.cards[0]);
        s.lines.pumpUntil(BenchClock::now() + gap);
    }
    // Allows up to 10 s after the last card for queued swipes to be answered.
    s.lines.pumpUntil(BenchClock::now() + 10s, [&] { return line.answered.size() >= line.sent.size(); });
    // Clamped so the count of unanswered swipes never goes below zero.
    const qsizetype unanswered = qsizetype(line.sent.size()) - qsizetype(std::min(line.answered.size(), line.sent.size()));
    out() << "  first answer byte: " << describe(latencies(s.lines, &TimedReaderLines::Line::answered)) << "\n";
    out() << "  unanswered: " << unanswered << "\n";
    // The rows written after the lock are counted against the cards sent.
    s.lines.pumpUntil(BenchClock::now() + 4s);
    s.end();
}

// Every 50 ms tick, the 8 readers get their cards back to back, so each reader sends 20 a second.
// 60 s gives 1200 ticks and 9600 swipes. Each tick waits for begin + t·period, an absolute time,
// so a late tick does not push the later ones back.
void burstRun(const QString &bin, const QString &folder, const QString &work, qint64 rows, int seconds, bool forwarding)
{
    constexpr int readers = 8;
    constexpr auto period = 50ms;
    out() << "\nBurst, " << rows << " rows, " << readers << " readers x 20 swipes a second for " << seconds
          << " s, all readers in the same instant" << forwardingText(forwarding) << " (load " << loadAverage() << ")\n"
          << Qt::flush;
    Session s(bin, folder, work, readers);
    s.station.setForwarding(forwarding);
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
    // Waits until every line's answers match its sends, or at most 30 s.
    s.lines.pumpUntil(lastSent + 30s, allAnswered);
    // Time from the last card until all answers arrived, or until the 30 s limit.
    out() << "  last answer " << qRound(ms(BenchClock::now() - lastSent)) << " ms after the last card\n";
    // The lock release follows its answer closely.
    s.lines.pumpUntil(BenchClock::now() + 1s);
    // Answers per line are capped at that line's sends before adding up.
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

// For each table size in rows, the cached folder is fetched and one latency run is made for each
// forwarding value in the order given, so "off,on" gives two runs side by side. The burst and the
// quiet-then-locked pair use the burst-rows folder. The locked runs never set forwarding. An empty
// folder ends with exit code 1, an unknown forwarding word with exit code 2.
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
    const QCommandLineOption lockedOpt(QStringLiteral("locked-seconds"),
                                       QStringLiteral("Length of the quiet and the locked run, 0 for none (default 90)."),
                                       QStringLiteral("s"), QStringLiteral("90"));
    const QCommandLineOption binOpt(QStringLiteral("bin"), QStringLiteral("Folder of the built station and punchkeep-gendata."),
                                    QStringLiteral("dir"), QStringLiteral(PUNCHKEEP_BIN_DIR));
    const QCommandLineOption cacheOpt(QStringLiteral("cache"), QStringLiteral("Folder of the generated program folders."),
                                      QStringLiteral("dir"), QStringLiteral(PUNCHKEEP_BENCH_CACHE));
    const QCommandLineOption forwardingOpt(QStringLiteral("forwarding"),
                                           QStringLiteral("Latency and burst runs with forwarding off, on, or both "
                                                          "side by side: off, on, off,on (default off)."),
                                           QStringLiteral("list"), QStringLiteral("off"));
    parser.addOptions({rowsOpt, swipesOpt, gapOpt, burstOpt, burstRowsOpt, lockedOpt, binOpt, cacheOpt, forwardingOpt});
    parser.process(app);

    const QString bin = parser.value(binOpt);
    const QString cache = parser.value(cacheOpt);
    // The cache folder must exist before program folders are generated into it.
    QDir().mkpath(cache);
    const int swipes = parser.value(swipesOpt).toInt();
    const int burstSeconds = parser.value(burstOpt).toInt();
    const qint64 burstRows = parser.value(burstRowsOpt).toLongLong();
    out() << "bench_swipes: " << std::thread::hardware_concurrency() << " cores, load " << loadAverage()
          << "; station " << bin << "/punchkeep, ZT line (19200 baud) on pseudo-terminals, readers with Capture off\n";

    QList<bool> forwarding;
    // An empty list such as "," leaves forwarding empty, and then no latency or burst run takes
    // place.
    for (const QString &mode : parser.value(forwardingOpt).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        if (mode != QLatin1String("on") && mode != QLatin1String("off")) {
            out() << "--forwarding takes off, on or both: " << mode << "\n";
            return 2;
        }
        forwarding << (mode == QLatin1String("on"));
    }
    for (const QString &n : parser.value(rowsOpt).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const qint64 rows = n.toLongLong();
        const QString folder = cachedStationFolder(bin, cache, rows);
        if (folder.isEmpty())
            return 1;
        for (bool on : forwarding)
            latencyRun(bin, folder, cache, rows, swipes, milliseconds(parser.value(gapOpt).toInt()), on);
    }
    if (burstSeconds > 0) {
        const QString folder = cachedStationFolder(bin, cache, burstRows);
        if (folder.isEmpty())
            return 1;
        for (bool on : forwarding)
            burstRun(bin, folder, cache, burstRows, burstSeconds, on);
    }
    if (const int lockedSeconds = parser.value(lockedOpt).toInt(); lockedSeconds > 0) {
        const QString folder = cachedStationFolder(bin, cache, burstRows);
        if (folder.isEmpty())
            return 1;
        lockedRun(bin, folder, cache, burstRows, lockedSeconds, false);
        lockedRun(bin, folder, cache, burstRows, lockedSeconds, true);
    }
    out() << "\nload at the end " << loadAverage() << "\n";
    return 0;
}
