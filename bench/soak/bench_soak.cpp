// Soak of the built station: hours of a mixed load in minutes. Eight readers
// on pseudo-terminals (four ZT, four PL, locks shared between readers, one on
// a PL reader of a ZT door, anti-passback on two locks, one reader that
// refuses every card), registered cards with and without rights and unknown
// cards, at a steady swipe rate with a burst on all eight readers now and then.
// Every so often it prints what the station holds: swipes so far, resident
// memory, CPU time, open descriptors, threads, WAL sizes; at the end the
// memory growth per swipe in the second half, the CPU time per swipe in the
// first and the last third, the answers within a second and the rows stored.

#include "benchsupport.h"
#include "processprobe.h"
#include "stationfolder.h"
#include "stationsession.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <thread>

using namespace std::chrono;
using namespace std::chrono_literals;

namespace {

// One reading of the station at a moment of the run; the end figures compare samples by swipes
// sent, CPU seconds and resident memory.
struct Sample
{
    double seconds = 0; // since the measured run began
    // Sent and answered are summed over all eight lines when the sample is taken.
    qint64 sent = 0;
    qint64 answered = 0;
    ProcessProbe process;
    qint64 attWalKiB = 0;
    qint64 srcWalKiB = 0;
};

// The eight doors of the soak. Ports 1 and 2 pass one anti-passback lock in
// and out; port 4 is a ZT door whose lock hangs on PL reader 7, so grants
// there start PL relock loops; port 8 has no lock and refuses every card.
QList<ReaderRow> soakReaders()
{
    // Fields in order: model (0 PL, 1 ZT, as soakLines maps them), mode, lock port stored as
    // outPort, lockTime, anti-passback and description; entry i is port i + 1.
    struct Door { int model, mode, lock, lockTime; bool apb; const char *desc; };
    constexpr Door doors[8] = {
        {1, 1, 1, 2, true, "Front in"},     {1, 2, 1, 2, false, "Front out"}, {1, 0, 3, 1, false, "Canteen"},
        {1, 1, 7, 1, false, "Yard gate"},   {0, 1, 5, 1, true, "Store in"},   {0, 2, 5, 1, false, "Store out"},
        {0, 0, 7, 1, false, "Yard clock"},  {0, 1, 0, 1, false, "Archive"},
    };
    QList<ReaderRow> rows;
    for (int i = 0; i < 8; ++i) {
        ReaderRow row;
        row.port = i + 1;
        row.enabled = true;
        row.model = doors[i].model;
        row.mode = doors[i].mode;
        row.outPort = doors[i].lock;
        row.lockTime = doors[i].lockTime;
        row.antiPassback = doors[i].apb;
        row.desc = QLatin1String(doors[i].desc);
        rows << row;
    }
    return rows;
}

// Line kinds in port order, so line i serves port i + 1: here ZT on ports 1 to 4 and PL on 5 to 8.
QList<ReaderPeer::Line> soakLines()
{
    QList<ReaderPeer::Line> kinds;
    for (const ReaderRow &row : soakReaders())
        kinds << (row.model == 0 ? ReaderPeer::Line::Pl : ReaderPeer::Line::Zt);
    return kinds;
}

// Whole KiB, rounded down; a missing file gives 0, since QFileInfo reports size 0 for it.
qint64 fileKiB(const QString &path)
{
    return QFileInfo(path).size() / 1024;
}

// Least-squares slope of resident bytes over swipes sent.
double bytesPerSwipe(const std::vector<Sample> &samples)
{
    const double n = double(samples.size());
    if (samples.size() < 2)
        return 0;
    // Least-squares slope (nΣxy − ΣxΣy) / (nΣx² − (Σx)²); e.g. samples at 1000 and 2000 swipes
    // with 100000 and 100001 KiB give 1024 bytes over 1000 swipes, 1.024 bytes per swipe.
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const Sample &s : samples) {
        const double x = double(s.sent);
        const double y = double(s.process.rssKiB) * 1024;
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }
    // d is 0 when every sample has the same swipe count, and the slope is then reported as 0.
    const double d = n * sxx - sx * sx;
    return d > 0 ? (n * sxy - sx * sy) / d : 0;
}

// The sample taken nearest to a moment of the run.
const Sample &nearest(const std::vector<Sample> &samples, double seconds)
{
    // Samples must not be empty, and main always takes one before its loop; on a tie the earlier
    // sample wins.
    return *std::min_element(samples.begin(), samples.end(), [seconds](const Sample &a, const Sample &b) {
        return std::abs(a.seconds - seconds) < std::abs(b.seconds - seconds);
    });
}

// CPU milliseconds per swipe between two samples; 0 without swipes.
double cpuPerSwipe(const Sample &from, const Sample &to)
{
    // E.g. 1000 swipes while CPU went from 12.5 s to 14.0 s give 1.5 ms per swipe.
    const qint64 swipes = to.sent - from.sent;
    return swipes > 0 ? (to.process.cpuSeconds - from.process.cpuSeconds) * 1000 / double(swipes) : 0;
}

QString mib(qint64 kib)
{
    // E.g. 1536 KiB prints as "1.50".
    return QString::number(double(kib) / 1024, 'f', 2);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Soak of the built station under a mixed swipe load."));
    parser.addHelpOption();
    const QCommandLineOption minutesOpt(QStringLiteral("minutes"), QStringLiteral("Length of the run (default 10)."),
                                        QStringLiteral("m"), QStringLiteral("10"));
    const QCommandLineOption rateOpt(QStringLiteral("rate"), QStringLiteral("Swipes a second over all readers (default 5)."),
                                     QStringLiteral("n"), QStringLiteral("5"));
    const QCommandLineOption burstOpt(QStringLiteral("burst-every"),
                                      QStringLiteral("Seconds between bursts on all eight readers, 0 for none (default 120)."),
                                      QStringLiteral("s"), QStringLiteral("120"));
    const QCommandLineOption rowsOpt(QStringLiteral("rows"), QStringLiteral("Attendance table size at the start (default 100000)."),
                                     QStringLiteral("n"), QStringLiteral("100000"));
    const QCommandLineOption reportOpt(QStringLiteral("report-every"), QStringLiteral("Seconds between printed lines (default 30)."),
                                       QStringLiteral("s"), QStringLiteral("30"));
    const QCommandLineOption silentOpt(QStringLiteral("silent-pl"),
                                       QStringLiteral("PL readers (from port 8 down) that never answer a status query, so "
                                                      "their relock loops never end (default 0)."),
                                       QStringLiteral("n"), QStringLiteral("0"));
    const QCommandLineOption wrapOpt(QStringLiteral("wrap"),
                                     QStringLiteral("Command the station runs under, e.g. \"valgrind --tool=massif\"; the "
                                                    "figures are then the wrapper's."),
                                     QStringLiteral("command"));
    const QCommandLineOption binOpt(QStringLiteral("bin"), QStringLiteral("Folder of the built station and punchkeep-gendata."),
                                    QStringLiteral("dir"), QStringLiteral(PUNCHKEEP_BIN_DIR));
    const QCommandLineOption cacheOpt(QStringLiteral("cache"), QStringLiteral("Folder of the generated program folders."),
                                      QStringLiteral("dir"), QStringLiteral(PUNCHKEEP_BENCH_CACHE));
    parser.addOptions({minutesOpt, rateOpt, burstOpt, rowsOpt, reportOpt, silentOpt, wrapOpt, binOpt, cacheOpt});
    parser.process(app);

    const double minutes = parser.value(minutesOpt).toDouble();
    const double rate = parser.value(rateOpt).toDouble();
    const int burstEvery = parser.value(burstOpt).toInt();
    const qint64 rows = parser.value(rowsOpt).toLongLong();
    // Reports come at least a second apart even for 0 or unreadable input.
    const int reportEvery = std::max(1, parser.value(reportOpt).toInt());
    const int silentPl = parser.value(silentOpt).toInt();
    const QString bin = parser.value(binOpt);
    const QString cache = parser.value(cacheOpt);
    // Non-numeric values parse as 0 and end here with status 2.
    if (minutes <= 0 || rate <= 0) {
        out() << "--minutes and --rate must be above 0\n";
        return 2;
    }
    QDir().mkpath(cache);
    const QString folder = cachedStationFolder(bin, cache, rows);
    if (folder.isEmpty())
        return 1;

    // Fifty registered cards, one in five without the right on port 5 and one
    // in seven without it on port 3; twenty cards nobody registered.
    const QList<int> registered = cardsWithPhoto(folder, 51);
    if (registered.size() < 51) {
        out() << "too few registered cards with a photo in " << folder << "\n";
        return 1;
    }
    const int warmupCard = registered.back();
    QList<CardRights> rights;
    for (int i = 0; i < 50; ++i) {
        CardRights r = CardRights::everywhere(registered[i]);
        // Index 4 is port 5 and index 2 is port 3: cards 0, 5, …, 45 (10 of 50) lack port 5, and
        // cards 0, 7, …, 49 (8 of 50) lack port 3.
        r.ports[4] = i % 5 != 0;
        r.ports[2] = i % 7 != 0;
        rights << r;
    }
    rights << CardRights::everywhere(warmupCard);
    QList<int> unknown;
    // Probes upward from 5,000,000 in steps of 37 until 20 unregistered numbers are found.
    for (int card = 5000000; unknown.size() < 20; card += 37) {
        if (!isRegistered(folder, card))
            unknown << card;
    }

    out() << "bench_soak: " << std::thread::hardware_concurrency() << " cores, load " << loadAverage() << "; "
          << minutes << " min at " << rate << " swipes/s over 8 readers (4 ZT, 4 PL), burst every " << burstEvery
          << " s, " << rows << " rows at the start, 50 registered and 20 unknown cards, Capture off\n" << Qt::flush;

    // The session runs the station over eight lines of the kinds from soakLines, in port order.
    StationSession s(bin, folder, cache, soakLines());
    // Walks from port 8 downward and silences the first n PL lines; with PL on ports 5 to 8,
    // --silent-pl 2 silences ports 8 and 7.
    for (int port = 8, left = silentPl; port >= 1 && left > 0; --port) {
        if (s.lines.isPl(port - 1)) {
            s.lines.line(port - 1).answersStatus = false;
            --left;
        }
    }
    const QString wrap = parser.value(wrapOpt);
    // The wrap command is split on spaces, so "valgrind --tool=massif" becomes two arguments.
    if (!s.begin(soakReaders(), rights, warmupCard, wrap.split(QLatin1Char(' '), Qt::SkipEmptyParts)))
        return 1;
    const qint64 pid = s.station.processId();
    out() << "station pid " << pid << ", folder " << s.station.folder() << ", start-up to first answer "
          << qRound(ms(s.startup)) << " ms\n";

    const auto sentSoFar = [&] {
        qint64 n = 0;
        for (int i = 0; i < s.lines.count(); ++i)
            n += qint64(s.lines.line(i).sent.size());
        return n;
    };
    const auto answeredSoFar = [&] {
        qint64 n = 0;
        for (int i = 0; i < s.lines.count(); ++i)
            n += qint64(s.lines.line(i).answered.size());
        return n;
    };
    const auto begin = BenchClock::now();
    std::vector<Sample> samples;
    // Appends a sample and returns whether the probe could read the process; false ends the main
    // loop as a station that is gone.
    const auto takeSample = [&] {
        Sample sample;
        sample.seconds = duration<double>(BenchClock::now() - begin).count();
        sample.sent = sentSoFar();
        sample.answered = answeredSoFar();
        sample.process = ProcessProbe::read(pid);
        sample.attWalKiB = fileKiB(s.station.folder() + QStringLiteral("/attend.mdb-wal"));
        sample.srcWalKiB = fileKiB(s.station.folder() + QStringLiteral("/sysdat.mdb-wal"));
        samples.push_back(sample);
        return sample.process.valid;
    };
    // The ms/swipe column covers the swipes between before and now, so each line shows the cost
    // since the previous printed line.
    const auto print = [&](const Sample &now, const Sample &before) {
        out() << QStringLiteral("%1 s  swipes %2 (answered %3)  RSS %4 MiB (anon %5)  CPU %6 s, %7 ms/swipe  fds %8  threads %9  "
                                "WAL %10 + %11 KiB  load %12")
                     .arg(qRound(now.seconds), 5)
                     .arg(now.sent, 6)
                     .arg(now.answered)
                     .arg(mib(now.process.rssKiB), mib(now.process.rssAnonKiB))
                     .arg(now.process.cpuSeconds, 0, 'f', 2)
                     .arg(cpuPerSwipe(before, now), 0, 'f', 2)
                     .arg(now.process.descriptors)
                     .arg(now.process.threads)
                     .arg(now.attWalKiB)
                     .arg(now.srcWalKiB)
                     .arg(loadAverage())
              << "\n" << Qt::flush;
    };
    takeSample();
    // The first line is compared with itself, so its ms/swipe is 0.
    print(samples.back(), samples.back());

    // The memory slope wants more points than the printed lines give.
    constexpr auto sampleEvery = 5s;
    const auto length = duration_cast<BenchClock::duration>(duration<double>(minutes * 60));
    // E.g. --rate 5 gives a gap of 200 ms, and 10 minutes give a length of 600 s.
    const auto swipeGap = duration_cast<BenchClock::duration>(duration<double>(1.0 / rate));
    auto nextSwipe = begin + swipeGap;
    // Without bursts the first burst lies an hour past the end, so it is never due.
    auto nextBurst = burstEvery > 0 ? begin + seconds(burstEvery) : begin + length + 1h;
    auto nextSample = begin + sampleEvery;
    auto nextReport = begin + seconds(reportEvery);
    // Index of the sample printed last, which serves as the before of the next printed line.
    size_t reported = 0;
    quint32 random = 20261212;
    // A 32-bit linear congruential generator with a fixed seed, so every run draws the same ports
    // and cards; the low 8 bits are dropped before the modulo.
    const auto draw = [&random](quint32 bound) {
        random = random * 1664525u + 1013904223u;
        return (random >> 8) % bound;
    };
    const auto pickCard = [&] {
        // k runs 0 to 69: 0 to 49 pick a registered card and 50 to 69 an unknown one, so about 71%
        // of swipes use registered cards.
        const quint32 k = draw(70);
        return k < 50 ? registered[int(k)] : unknown[int(k - 50)];
    };
    std::vector<BenchClock::time_point> bursts;
    bool alive = true;
    // Each pass pumps the lines until the earliest due moment, then handles whatever is due; it
    // sends at most one swipe per pass, and since nextSwipe advances by a fixed gap, a late swipe
    // is followed by quicker ones until the schedule is caught up.
    while (alive && BenchClock::now() < begin + length) {
        s.lines.pumpUntil(std::min({nextSwipe, nextBurst, nextSample, begin + length}));
        const auto now = BenchClock::now();
        if (now >= nextSwipe) {
            s.lines.sendCard(int(draw(8)), pickCard());
            nextSwipe += swipeGap;
        }
        if (now >= nextBurst) {
            // Burst moments are kept so the end figures can tell burst latencies from quiet ones.
            bursts.push_back(BenchClock::now());
            for (int i = 0; i < s.lines.count(); ++i)
                s.lines.sendCard(i, pickCard());
            nextBurst += seconds(burstEvery);
        }
        if (now >= nextSample) {
            alive = takeSample();
            nextSample += sampleEvery;
            // Reports are checked only when a sample is taken, so a report due between samples
            // waits for the next one; with the defaults every sixth sample is printed.
            if (now >= nextReport) {
                print(samples.back(), samples[reported]);
                reported = samples.size() - 1;
                nextReport += seconds(reportEvery);
            }
        }
    }
    if (!alive)
        out() << "the station is gone; see " << s.station.folder() << "/station.log\n";
    // Answers to the last cards, then the end figures before the station stops.
    s.lines.pumpUntil(BenchClock::now() + 2s);
    takeSample();
    print(samples.back(), samples[reported]);

    const double total = samples.back().seconds;
    std::vector<Sample> secondHalf;
    // Only the second half feeds the memory slope, e.g. samples at 300 s and later in a 600 s run.
    std::copy_if(samples.begin(), samples.end(), std::back_inserter(secondHalf),
                 [total](const Sample &x) { return x.seconds >= total / 2; });
    const double slope = bytesPerSwipe(secondHalf);
    // The first-third CPU runs from the first sample to the one nearest total / 3, and the
    // last-third CPU from the one nearest 2 × total / 3 to the end.
    const Sample &third1 = nearest(samples, total / 3);
    const Sample &third2 = nearest(samples, 2 * total / 3);
    const double firstCpu = cpuPerSwipe(samples.front(), third1);
    const double lastCpu = cpuPerSwipe(third2, samples.back());

    qint64 sent = 0, answered = 0, inTime = 0;
    double worst = 0;
    // A swipe sent within a second of a burst is the burst's; the others are the quiet load.
    std::vector<double> quiet, mixed;
    const auto nearBurst = [&bursts](BenchClock::time_point t) {
        // The interval is half-open: a swipe sent exactly 1 s after a burst counts as quiet.
        return std::any_of(bursts.begin(), bursts.end(), [t](BenchClock::time_point b) { return t >= b && t < b + 1s; });
    };
    for (int i = 0; i < s.lines.count(); ++i) {
        const auto &l = s.lines.line(i);
        sent += qint64(l.sent.size());
        // The k-th answer is paired with the k-th card sent on the same line; swipes with no
        // answer give no latency and so are missing from inTime and from worst.
        for (size_t k = 0; k < std::min(l.sent.size(), l.answered.size()); ++k) {
            const double latency = ms(l.answered[k] - l.sent[k]);
            mixed.push_back(latency);
            if (!nearBurst(l.sent[k]))
                quiet.push_back(latency);
            ++answered;
            worst = std::max(worst, latency);
            if (latency <= 1000)
                ++inTime;
        }
    }
    qint64 statusQueries = 0;
    for (int i = 0; i < s.lines.count(); ++i)
        statusQueries += s.lines.line(i).statusQueries;

    out() << "\nResults over " << qRound(total) << " s (load " << loadAverage() << ")\n";
    // Nearest-rank percentile on a sorted copy: n = 250 takes index ceil(247.5) − 1 = 247, and n =
    // 1 takes index 0.
    const auto p99 = [](std::vector<double> v) {
        if (v.empty())
            return 0.0;
        std::sort(v.begin(), v.end());
        return v[std::min(v.size() - 1, size_t(std::ceil(0.99 * double(v.size()))) - 1)];
    };
    out() << QStringLiteral("  first answer byte, p99: quiet load %1 ms (%2 swipes), mixed load with bursts %3 ms (%4 swipes); "
                            "mixed / quiet = %5 (target <= 2)\n")
                 .arg(p99(quiet), 0, 'f', 2)
                 .arg(quiet.size())
                 .arg(p99(mixed), 0, 'f', 2)
                 .arg(mixed.size())
                 .arg(p99(quiet) > 0 ? p99(mixed) / p99(quiet) : 0.0, 0, 'f', 2);
    out() << QStringLiteral("  memory, second half: %1 bytes per swipe (%2 KiB per 1000 swipes; target <= 64 bytes); "
                            "RSS %3 -> %4 MiB over the run\n")
                 .arg(slope, 0, 'f', 1)
                 .arg(slope * 1000 / 1024, 0, 'f', 1)
                 .arg(mib(samples.front().process.rssKiB), mib(samples.back().process.rssKiB));
    out() << QStringLiteral("  CPU per swipe: first third %1 ms, last third %2 ms, ratio %3 (target <= 1.15)\n")
                 .arg(firstCpu, 0, 'f', 3)
                 .arg(lastCpu, 0, 'f', 3)
                 .arg(firstCpu > 0 ? lastCpu / firstCpu : 0, 0, 'f', 3);
    out() << "  answered " << answered << " of " << sent << " swipes, " << inTime << " within 1 s, worst "
          << qRound(worst) << " ms; PL status queries " << statusQueries << "\n";
    // Called only after every figure is printed; its result says whether the rows were all stored
    // and enters the verdict.
    const bool allStored = s.end();
    // All targets: the station alive, every sent swipe answered within 1 s, at most 64 bytes per
    // swipe and last-third CPU at most 1.15 times the first; the p99 ratio is printed but is not
    // part of the verdict.
    const bool ok = alive && allStored && inTime == sent && slope <= 64 && lastCpu <= 1.15 * firstCpu;
    out() << (ok ? "  all targets met\n" : "  targets missed\n");
    return 0;
}
