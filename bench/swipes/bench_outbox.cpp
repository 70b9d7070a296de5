// What the central outbox costs the door's write: a swipe's insert and its
// grant (LOCK), each committed with a full sync as the door commits them, on
// three attendance files side by side: without the outbox's triggers (as
// before the outbox existed), with them and forwarding off, with forwarding on.
// The files take turns in blocks, so a change of the machine's load falls on
// all three alike; wall time and the process's CPU time are printed per swipe.

#include "benchsupport.h"
#include "centraloutbox.h"
#include "databasefile.h"
#include "recordertable.h"
#include "tdsrc.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <ctime>
#include <memory>
#include <vector>

namespace {

// CPU time used by all threads of this process, in milliseconds, read from
// CLOCK_PROCESS_CPUTIME_ID. Only the difference between two calls is used, so the clock's starting
// point never matters. For example, tv_sec 2 and tv_nsec 500000 give 2000.5 ms.
double cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

// One attendance file under test, with its own folder and data source. wall gets one entry per
// swipe across all blocks, and cpu adds up the CPU time of each block.
struct Variant
{
    QString name;
    // Members are destroyed in reverse order of declaration, so ds, declared after dir, closes its
    // files before the temporary folder is removed. Keep that order.
    QTemporaryDir dir;
    std::unique_ptr<Tdsrc> ds;
    std::vector<double> wall; // ms per swipe
    double cpu = 0;           // ms in all
};

// Copies both blank databases from bin into the variant's folder and opens them. It then shapes
// the attendance file by mode: 0 drops the three outbox triggers, 1 leaves them as they are, and 2
// also switches forwarding on. Any failure fills error and returns false, and main then stops with
// exit code 1.
bool prepare(Variant &v, const QString &bin, int mode, QString &error)
{
    for (const QString &blank : {DatabaseFile::attendanceBlank(), DatabaseFile::systemBlank()}) {
        if (!QFile::copy(QDir(bin).filePath(blank), v.dir.filePath(blank))) {
            error = QStringLiteral("cannot copy %1 from %2").arg(blank, bin);
            return false;
        }
    }
    v.ds = std::make_unique<Tdsrc>(v.dir.path());
    if (const Status st = v.ds->open(); !st) {
        error = st.errorString();
        return false;
    }
    QSqlQuery q(v.ds->att());
    // The door checkpoints after its answers, not inside an insert.
    q.exec(QStringLiteral("PRAGMA wal_autocheckpoint=0"));
    q.finish();
    // A failed DROP counts as an error, so a run labelled "no outbox triggers" never goes ahead
    // with a trigger still in place.
    if (mode == 0) {
        for (const char *trigger : {"recorder_outbox_insert", "recorder_outbox_update", "recorder_outbox_delete"}) {
            if (!q.exec(QStringLiteral("DROP TRIGGER ") + QLatin1String(trigger))) {
                error = q.lastError().text();
                return false;
            }
        }
    } else if (mode == 2) {
        // The outbox object only switches forwarding on and lives just inside this branch.
        CentralOutbox outbox(v.ds->att());
        if (!outbox.setForwarding(true)) {
            error = outbox.errorString();
            return false;
        }
    }
    return true;
}

// Times swipes append-and-grant pairs on one variant, adding each wall time and this block's CPU
// time. card is shared by all variants and raised for each swipe, so every swipe of the whole run
// carries a distinct card number.
bool block(Variant &v, int swipes, int &card)
{
    RecorderTable recorder(v.ds->att());
    const double cpu0 = cpuMs();
    for (int i = 0; i < swipes; ++i) {
        SwipeRow row;
        row.time = QDateTime::currentDateTime();
        row.site = 255;
        row.cardNo = ++card;
        row.mode = 1;
        row.reader = 1;
        // Only append and setLock are timed, not building the row.
        const auto t0 = BenchClock::now();
        const std::optional<qint64> seq = recorder.append(row);
        // A failed insert or grant prints the recorder's error, and main then ends the whole bench
        // with exit code 1.
        if (!seq || !recorder.setLock(*seq, 1)) {
            out() << v.name << ": " << recorder.errorString() << "\n";
            return false;
        }
        v.wall.push_back(ms(BenchClock::now() - t0));
    }
    // Process CPU time covers the whole block, including the loop and any other threads of the
    // process.
    v.cpu += cpuMs() - cpu0;
    // Automatic checkpoints are off, so the WAL is checkpointed here, outside the timed part and
    // between turns.
    QSqlQuery(v.ds->att()).exec(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)"));
    return true;
}

// Sorts wall in place and picks percentiles at index floor(p·n), clamped to the last entry. With
// 3000 swipes, the median is index 1500, p90 index 2700 and p99 index 2970. CPU per swipe is the
// total CPU divided by the number of swipes.
QString figures(Variant &v)
{
    std::sort(v.wall.begin(), v.wall.end());
    const auto rank = [&v](double p) { return v.wall[std::min(v.wall.size() - 1, size_t(p * double(v.wall.size())))]; };
    return QStringLiteral("median %1 ms, p90 %2 ms, p99 %3 ms; CPU %4 ms per swipe (%5 swipes)")
        .arg(rank(0.5), 0, 'f', 3)
        .arg(rank(0.9), 0, 'f', 3)
        .arg(rank(0.99), 0, 'f', 3)
        .arg(v.cpu / double(v.wall.size()), 0, 'f', 3)
        .arg(v.wall.size());
}

} // namespace

// Prepares the three variants in a fixed order, then lets them take turns. Each turn gives every
// variant the same number of swipes, for example 100,100,50 for 250 swipes in blocks of 100.
// perBlock is clamped to at least 1 so the turn loop always moves forward.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The door's write with and without the central outbox."));
    parser.addHelpOption();
    const QCommandLineOption swipesOpt(QStringLiteral("swipes"), QStringLiteral("Swipes per file (default 3000)."),
                                       QStringLiteral("n"), QStringLiteral("3000"));
    const QCommandLineOption blockOpt(QStringLiteral("block"), QStringLiteral("Swipes per turn (default 100)."),
                                      QStringLiteral("n"), QStringLiteral("100"));
    const QCommandLineOption binOpt(QStringLiteral("bin"), QStringLiteral("Folder of the blank database copies."),
                                    QStringLiteral("dir"), QStringLiteral(PUNCHKEEP_BIN_DIR));
    parser.addOptions({swipesOpt, blockOpt, binOpt});
    parser.process(app);
    const int swipes = parser.value(swipesOpt).toInt();
    const int perBlock = qMax(1, parser.value(blockOpt).toInt());

    // The array index is the mode passed to prepare, so names[mode] and the way the file was set
    // up match.
    Variant variants[3];
    const char *names[] = {"no outbox triggers", "forwarding off", "forwarding on"};
    for (int mode = 0; mode < 3; ++mode) {
        variants[mode].name = QLatin1String(names[mode]);
        QString error;
        if (!prepare(variants[mode], parser.value(binOpt), mode, error)) {
            out() << names[mode] << ": " << error << "\n";
            return 1;
        }
    }
    out() << "bench_outbox: insert and grant per swipe, each committed with synchronous=FULL in WAL; " << swipes
          << " swipes per file in turns of " << perBlock << " (load " << loadAverage() << ")\n" << Qt::flush;
    int card = 0;
    for (int done = 0; done < swipes; done += perBlock) {
        for (Variant &v : variants) {
            if (!block(v, qMin(perBlock, swipes - done), card))
                return 1;
        }
    }
    for (Variant &v : variants)
        out() << "  " << v.name << ": " << figures(v) << "\n";
    // Entries still queued in the forwarding-on file. Only variant 2 had forwarding switched on.
    out() << "  outbox entries waiting with forwarding on: " << CentralOutbox(variants[2].ds->att()).waiting() << "\n";
    out() << "load at the end " << loadAverage() << "\n";
    return 0;
}
