/*
 * Runs a job on a QThread while the calling thread spins a local event loop that ignores user
 * input and puts progress into the window every 100 ms. The job reports through a callback that
 * stores two atomics, and the timer reads them, so no lock is needed.
 */
#include "backgroundexport.h"

#include "tdelprg.h"

#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <climits>
#include <memory>

namespace {

struct Progress
{
    std::atomic<qint64> done{0};
    std::atomic<qint64> total{0};
};

} // namespace

ExportOutcome RunInBackground(const std::function<ExportOutcome(const ExportProgress &)> &job)
{
    auto progress = std::make_shared<Progress>();
    ExportOutcome outcome;
    std::unique_ptr<QThread> worker(QThread::create([&outcome, &job, progress] {
        outcome = job([progress](qint64 done, qint64 total) {
            progress->total = total;
            progress->done = done;
        });
    }));

    Tdelprg window;
    window.setRange(0, 1);
    QTimer tick;
    tick.setInterval(100);
    // The bar is an int; very large tables are shown in proportion.
    QObject::connect(&tick, &QTimer::timeout, &window, [&window, progress] {
        const qint64 total = progress->total;
        const qint64 done = progress->done;
        // For example, a total of 5,000,000,000 gives a scale of 3 and a range of
        // 0..1,666,666,666.
        const qint64 scale = total > INT_MAX ? total / INT_MAX + 1 : 1;
        window.setRange(0, int(qMax<qint64>(1, total / scale)));
        window.setPosition(int(done / scale));
    });
    QEventLoop loop;
    QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit);
    worker->start();
    tick.start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    // The outcome is read only after the worker has ended.
    worker->wait();
    return outcome;
}
