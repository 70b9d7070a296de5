// Swipe latency of the built station while its mail goes nowhere: one ZT
// reader, the same swipes with mail off and then with "Each record" mail to a
// loopback SMTP server that takes the message and never answers it, so a mail
// is always in flight. Figures: first answer byte after the card frame.

#include "benchprint.h"
#include "stationfolder.h"
#include "stationsession.h"
#include "smtpsink.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QSettings>

#include <algorithm>
#include <cmath>
#include <thread>

using namespace std::chrono;
using namespace std::chrono_literals;

namespace {

// Takes the values by copy, so sorting leaves the caller's list as it was.
QString figures(std::vector<double> v)
{
    if (v.empty())
        return QStringLiteral("no answers");
    std::sort(v.begin(), v.end());
    // Nearest-rank percentile: with 300 values, p90 is index ceil(270)-1 = 269 and p99 is index
    // 296; std::min keeps the index inside the list.
    const auto rank = [&v](double p) { return v[std::min(v.size() - 1, size_t(std::ceil(p * double(v.size()))) - 1)]; };
    return QStringLiteral("median %1 ms, p90 %2 ms, p99 %3 ms, max %4 ms (%5 swipes)")
        .arg(rank(0.5), 0, 'f', 2)
        .arg(rank(0.9), 0, 'f', 2)
        .arg(rank(0.99), 0, 'f', 2)
        .arg(v.back(), 0, 'f', 2)
        .arg(v.size());
}

// An empty server means mail is switched off for this run.
void run(const QString &bin, const QString &folder, const QString &cache, const QString &server, int swipes,
         milliseconds gap)
{
    out() << "\n" << (server.isEmpty() ? "Mail off" : "Mail on, each record, server stalling in DATA") << ", "
          << swipes << " swipes " << gap.count() << " ms apart (load " << loadAverage() << ")\n" << Qt::flush;
    // Each run builds a fresh session with the cache folder as its work folder, so the two runs
    // share no station state.
    StationSession s(bin, folder, cache, {ReaderPeer::Line::Zt});
    // cards[1] is the warm-up card, which end() leaves out; cards[0] is used for every measured
    // swipe.
    const QList<int> cards = cardsWithPhoto(folder, 2);
    if (cards.size() < 2) {
        out() << "too few cards\n";
        return;
    }
    // The station reads its settings from the run folder's config folder.
    QDir().mkpath(s.station.folder() + QStringLiteral("/config/Kelvoran"));
    QSettings settings(s.station.folder() + QStringLiteral("/config/Kelvoran/Punchkeep.conf"), QSettings::IniFormat);
    settings.setValue(QStringLiteral("EmailEnabled"), server.isEmpty() ? QStringLiteral("0") : QStringLiteral("1"));
    settings.setValue(QStringLiteral("EmailStaffOnly"), QStringLiteral("0"));
    settings.setValue(QStringLiteral("EmailIntervals"), QStringLiteral("0"));
    settings.setValue(QStringLiteral("EmailSmtpServer"), server);
    settings.setValue(QStringLiteral("EmailSender"), QStringLiteral("station@bench.test"));
    settings.setValue(QStringLiteral("EmailRecipant"), QStringLiteral("boss@bench.test"));
    // Writes the settings to disk now, before the station process reads them.
    settings.sync();

    ReaderRow row;
    row.port = 1;
    row.enabled = true;
    row.desc = QStringLiteral("Bench door");
    row.model = 1;
    row.mode = 1;
    row.outPort = 1;
    // Both cards get rights on every port; a failed start has already printed its reason.
    if (!s.begin({row}, {CardRights::everywhere(cards[0]), CardRights::everywhere(cards[1])}, cards[1]))
        return;
    auto &line = s.lines.line(0);
    for (int k = 0; k < swipes; ++k) {
        s.lines.sendCard(0, cards[0]);
        // Waits for as many answers as frames sent, so the k-th answer belongs to the k-th swipe.
        const size_t want = line.sent.size();
        s.lines.pumpUntil(BenchClock::now() + 5s, [&] { return line.answered.size() >= want; });
        if (line.answered.size() < want) {
            out() << "  a swipe went unanswered for 5 s; stopped there\n";
            break;
        }
        // Pumping through the gap keeps reading, so late frames are still stamped.
        s.lines.pumpUntil(BenchClock::now() + gap);
    }
    std::vector<double> v;
    // Pairs sends and answers by index; std::min handles a last swipe left without an answer.
    for (size_t k = 0; k < std::min(line.sent.size(), line.answered.size()); ++k)
        v.push_back(duration<double, std::milli>(line.answered[k] - line.sent[k]).count());
    out() << "  first answer byte: " << figures(v) << "\n";
    // The stored-rows check is printed, but its result does not affect the exit status.
    s.end();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Swipe latency with mail off and with a stalling SMTP server."));
    parser.addHelpOption();
    const QCommandLineOption swipesOpt(QStringLiteral("swipes"), QStringLiteral("Swipes per run (default 300)."),
                                       QStringLiteral("n"), QStringLiteral("300"));
    const QCommandLineOption gapOpt(QStringLiteral("gap"), QStringLiteral("Milliseconds between swipes (default 100)."),
                                    QStringLiteral("ms"), QStringLiteral("100"));
    parser.addOptions({swipesOpt, gapOpt});
    parser.process(app);
    // Child processes started after this, the station among them, inherit the variable.
    qputenv("PUNCHKEEP_SOURCE_DIR", PUNCHKEEP_SOURCE_DIR);

    const QString bin = QStringLiteral(PUNCHKEEP_BIN_DIR);
    const QString cache = QStringLiteral(PUNCHKEEP_BENCH_CACHE);
    QDir().mkpath(cache);
    // An empty result means no station folder with 10000 rows could be made, and the bench exits
    // with 1.
    const QString folder = cachedStationFolder(bin, cache, 10000);
    if (folder.isEmpty())
        return 1;
    // A value that is not a number becomes 0 through toInt().
    const int swipes = parser.value(swipesOpt).toInt();
    const milliseconds gap(parser.value(gapOpt).toInt());
    out() << "bench_mailstall: " << std::thread::hardware_concurrency() << " cores, load " << loadAverage()
          << "; 10000 rows, ZT line on a pseudo-terminal, Capture off\n";

    // The mail-off run comes first as the baseline, before any SMTP sink exists.
    run(bin, folder, cache, QString(), swipes, gap);
    SmtpSink sink;
    if (!sink.isListening()) {
        out() << "the SMTP sink did not start\n";
        return 1;
    }
    // The sink is stalled before the second run so that every message it takes stays in flight.
    sink.stall();
    run(bin, folder, cache, sink.server(), swipes, gap);
    out() << "  messages the stalled server accepted: " << sink.messages().size() << "\n";
    out() << "\nload at the end " << loadAverage() << "\n";
    return 0;
}
