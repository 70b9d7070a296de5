// Camera figures, in one process over generated frames:
//  - still: from GrabStill to the JPEG file complete on disk, for 640 x 480
//    frames, with the frame released at the request (the cost of the still
//    itself) and with frames arriving at 30 per second (what a swipe sees);
//  - swipe: one ZT reader line on a pseudo-terminal, from the last byte of the
//    card frame to the first byte of the station's answer, and to the end of
//    the swipe's handling (snapshot shown), with "Capture on card read" off
//    and on. The reader line is driven from a thread of its own.

#include "benchprint.h"
#include "capturesession.h"
#include "generatedframes.h"
#include "readerarray.h"
#include "readertable.h"
#include "stationpanes.h"
#include "station.h"
#include "swipehandler.h"
#include "tdsrc.h"
#include "timedreaderlines.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

using namespace std::chrono;

namespace {

QString describe(std::vector<double> v)
{
    if (v.empty())
        return QStringLiteral("no samples");
    std::sort(v.begin(), v.end());
    const auto rank = [&v](double p) { return v[std::min(v.size() - 1, size_t(std::ceil(p * double(v.size()))) - 1)]; };
    double sum = 0;
    for (double x : v)
        sum += x;
    return QStringLiteral("mean %1 ms, median %2 ms, p90 %3 ms, max %4 ms (%5 samples)")
        .arg(sum / double(v.size()), 0, 'f', 1)
        .arg(rank(0.5), 0, 'f', 1)
        .arg(rank(0.9), 0, 'f', 1)
        .arg(v.back(), 0, 'f', 1)
        .arg(v.size());
}

double ms(steady_clock::duration d)
{
    return duration<double, std::milli>(d).count();
}

std::vector<double> stillTimes(bool stepped, int count)
{
    QTemporaryDir dir;
    auto catalog = std::make_unique<GeneratedDeviceCatalog>();
    auto feed = catalog->add(QStringLiteral("Bench Camera"), QSize(640, 480));
    feed->setStepped(stepped);
    CaptureSession session(std::move(catalog));
    std::atomic<steady_clock::rep> writtenAt{0};
    session.setFrameCallback([&writtenAt](const CapturedFrame &f) {
        if (f.still)
            writtenAt = steady_clock::now().time_since_epoch().count();
    });
    session.SetVideoFormat(640, 480, 30, 24);
    session.SelectDevices(QStringLiteral("Bench Camera"));
    std::vector<double> times;
    for (int i = 0; i < count; ++i) {
        writtenAt = 0;
        session.SetStillFileName(dir.filePath(QStringLiteral("still-%1.jpg").arg(i % 4)));
        const auto start = steady_clock::now();
        session.GrabStill(100);
        if (stepped)
            feed->release();
        while (writtenAt == 0 && steady_clock::now() - start < seconds(5))
            std::this_thread::sleep_for(microseconds(200));
        if (writtenAt != 0)
            times.push_back(ms(steady_clock::duration(writtenAt.load()) - start.time_since_epoch()));
    }
    return times;
}

// What a swipe shows, reduced to the moment its handling ends.
class TimedPanes final : public StationPanes
{
public:
    void recordStored(const SwipeRow &) override {}
    void UpdateRecordCount() override {}
    void ShowStaffPhoto(int) override {}
    void ShowSnapshot(int, const QDateTime &) override
    {
        done.push_back(steady_clock::now());
        handled.fetch_add(1);
    }
    void alert() override {}

    std::vector<steady_clock::time_point> done;
    std::atomic<int> handled{0};
};

struct SwipeFigures
{
    std::vector<double> answer;
    std::vector<double> handled;
};

SwipeFigures swipeTimes(bool capture, int count)
{
    QTemporaryDir folder;
    const QDir bin(QStringLiteral(PUNCHKEEP_BIN_DIR));
    for (const char *name : {"attend-b.mdb", "sysdat-b.mdb"})
        QFile::copy(bin.filePath(QLatin1String(name)), QDir(folder.path()).filePath(QLatin1String(name)));
    Tdsrc ds(folder.path());
    if (!ds.open())
        qFatal("cannot open the databases");
    QDir().mkpath(ds.photosFolder());
    TimedReaderLines lines(1);
    if (!lines.isValid())
        qFatal("no pseudo-terminal: %s", qPrintable(lines.errorString()));
    ReaderRow row;
    row.port = 1;
    row.enabled = true;
    row.mode = 1;
    row.model = 1;
    row.capture = capture;
    row.device = lines.line(0).peer->devicePath();
    ReaderTable(ds.src()).save(row);
    auto catalog = std::make_unique<GeneratedDeviceCatalog>();
    catalog->add(QStringLiteral("Bench Camera"), QSize(640, 480));
    Station station(ds, std::move(catalog));
    TimedPanes panes;
    station.setPanes(&panes);
    station.readers().LoadReaders(ds.src());
    CaptureSession &camera = station.camera();
    camera.SetVideoFormat(640, 480, 30, 24);
    camera.SelectDevices(QStringLiteral("Bench Camera"));

    // The reader line runs on its own thread so the station's event loop never delays its stamps.
    std::atomic<bool> finished{false};
    std::thread line([&] {
        for (int i = 0; i < count; ++i) {
            lines.sendCard(0, 1000 + i);
            const auto deadline = steady_clock::now() + seconds(5);
            const auto done = [&] { return panes.handled.load() > i && lines.line(0).answered.size() > size_t(i); };
            // The end of the handling shows on the station's thread, not on the line:
            // the pump wakes up now and then to look.
            while (!done() && steady_clock::now() < deadline)
                lines.pumpUntil(std::min(deadline, steady_clock::now() + milliseconds(5)), done);
        }
        finished = true;
    });
    while (!finished)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    line.join();
    station.setPanes(nullptr);

    SwipeFigures f;
    const TimedReaderLines::Line &l = lines.line(0);
    for (size_t k = 0; k < l.sent.size(); ++k) {
        if (k < l.answered.size())
            f.answer.push_back(ms(l.answered[k] - l.sent[k]));
        if (k < panes.done.size())
            f.handled.push_back(ms(panes.done[k] - l.sent[k]));
    }
    return f;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    out() << "load average before: " << loadAverage() << Qt::endl;
    out() << "still 640x480, frame released at GrabStill: " << describe(stillTimes(true, 50)) << Qt::endl;
    out() << "still 640x480, frames at 30/s:              " << describe(stillTimes(false, 50)) << Qt::endl;
    for (bool capture : {false, true}) {
        const SwipeFigures f = swipeTimes(capture, 40);
        const QString label = capture ? QStringLiteral("Capture on ") : QStringLiteral("Capture off");
        out() << "swipe, " << label << ", first answer byte: " << describe(f.answer) << Qt::endl;
        out() << "swipe, " << label << ", handling done:     " << describe(f.handled) << Qt::endl;
    }
    out() << "load average after: " << loadAverage() << Qt::endl;
    return 0;
}
