// Figures of the record grid over program folders made by punchkeep-gendata:
// start-up to a shown, filled grid, resident memory, jumps to the middle and
// the end, a swipe appended, a line deleted, and an erase of the older half.
//
//   bench_records <program folder>...
//
// The erase runs on a copy of attend.mdb, so the folders are left as they are.

#include "recorderase.h"
#include "recordlistmodel.h"
#include "snapshotname.h"
#include "tdsrc.h"
#include "timetext.h"
#include "station.h"
#include "tpunchkeep.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollBar>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

#include <algorithm>
#include <vector>

namespace {

QTextStream out(stdout);

qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

double ms(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

// Paints the grid now, as the screen would after the change.
void repaint(QTableView *grid)
{
    grid->viewport()->repaint();
    QApplication::processEvents();
}

QTableView *gridOf(TPunchkeep &w)
{
    return w.findChild<QTableView *>(QStringLiteral("info"));
}

// The grid's scroll bar over the whole list, as the operator drags it.
QScrollBar *barOf(TPunchkeep &w)
{
    return w.findChild<QScrollBar *>(QStringLiteral("infoScroll"));
}

double jump(QScrollBar *bar, QTableView *grid, int row)
{
    QElapsedTimer t;
    t.start();
    bar->setValue(row - bar->pageStep() / 2);
    repaint(grid);
    return ms(t);
}

void benchGrid(const QString &folder)
{
    const qint64 rssBefore = residentKiB();
    QElapsedTimer t;
    t.start();
    Tdsrc ds(folder);
    if (const Status st = ds.open(); !st) {
        out << folder << ": " << st.errorString() << Qt::endl;
        return;
    }
    Station station(ds);
    auto w = std::make_unique<TPunchkeep>(station);
    w->show();
    if (!QTest::qWaitForWindowExposed(w.get()))
        out << "  (window not exposed; figures include the first paint)\n";
    QTableView *grid = gridOf(*w);
    QScrollBar *bar = barOf(*w);
    repaint(grid);
    const double startup = ms(t);
    const qint64 rows = w->recordList().recordCount();
    const qint64 rssStarted = residentKiB();
    out << "\n" << folder << ": " << rows << " rows\n";
    out << QStringLiteral("  start-up to a shown, filled grid  %1 ms\n").arg(startup, 0, 'f', 1);
    out << QStringLiteral("  resident memory                   %1 MiB (%2 MiB before start-up)\n")
               .arg(rssStarted / 1024.0, 0, 'f', 1)
               .arg(rssBefore / 1024.0, 0, 'f', 1);
    const int last = int(rows) - 1;
    out << QStringLiteral("  jump to the middle, first time    %1 ms\n").arg(jump(bar, grid, last / 2), 0, 'f', 2);
    out << QStringLiteral("  jump to a quarter, first time     %1 ms\n").arg(jump(bar, grid, last / 4), 0, 'f', 2);
    out << QStringLiteral("  jump to the end                   %1 ms\n").arg(jump(bar, grid, last), 0, 'f', 2);
    // Give the idle walk its turn, as a station left alone does.
    QTest::qWait(3000);
    out << QStringLiteral("  after 3 s idle: jump to 3/5       %1 ms\n").arg(jump(bar, grid, last / 5 * 3), 0, 'f', 2);
    out << QStringLiteral("  after 3 s idle: jump to 1/7       %1 ms\n").arg(jump(bar, grid, last / 7), 0, 'f', 2);
    out << QStringLiteral("  resident memory after the jumps   %1 MiB\n").arg(residentKiB() / 1024.0, 0, 'f', 1);

    // Swipes at the end, one after another, each shown as it comes, and their
    // removal again line by line from the end, so the folder stays as it was.
    constexpr int kSwipes = 50;
    jump(bar, grid, last);
    std::vector<double> appends;
    std::vector<int> stored;
    for (int i = 0; i < kSwipes; ++i) {
        SwipeRow swipe;
        swipe.time = QDateTime::currentDateTime().addYears(5).addSecs(i);
        swipe.site = 255;
        swipe.cardNo = 4242;
        t.restart();
        const std::optional<int> at = w->recordList().appendRow(swipe);
        if (!at)
            break;
        jump(bar, grid, *at);
        appends.push_back(ms(t));
        stored.push_back(*at);
    }
    std::vector<double> deletes;
    for (auto it = stored.rbegin(); it != stored.rend(); ++it) {
        t.restart();
        w->recordList().removeRow(*it);
        repaint(grid);
        deletes.push_back(ms(t));
    }
    const auto figures = [](const std::vector<double> &v) {
        if (v.empty())
            return QStringLiteral("none done");
        double sum = 0;
        for (double x : v)
            sum += x;
        return QStringLiteral("mean %1 ms, max %2 ms over %3")
            .arg(sum / double(v.size()), 0, 'f', 2)
            .arg(*std::max_element(v.begin(), v.end()), 0, 'f', 2)
            .arg(v.size());
    };
    out << QStringLiteral("  append a swipe and show it        %1\n").arg(figures(appends));
    out << QStringLiteral("  delete the last line              %1\n").arg(figures(deletes));
    w->close();
    w.reset();
}

void benchErase(const QString &folder)
{
    QTemporaryDir copy(QDir::tempPath() + QStringLiteral("/bench-erase-XXXXXX"));
    QElapsedTimer t;
    t.start();
    for (const char *name : {"attend.mdb", "sysdat.mdb"})
        QFile::copy(QDir(folder).filePath(QLatin1String(name)), copy.filePath(QLatin1String(name)));
    const double copying = ms(t);
    Tdsrc ds(copy.path());
    if (const Status st = ds.open(); !st) {
        out << copy.path() << ": " << st.errorString() << Qt::endl;
        return;
    }
    QDir().mkpath(ds.photosFolder());
    // The older half: every day before the day of the middle row.
    QSqlQuery q(ds.att());
    q.exec(QStringLiteral("SELECT count(*) FROM recorder"));
    q.next();
    const qint64 rows = q.value(0).toLongLong();
    q.prepare(QStringLiteral("SELECT SYSTIME FROM recorder ORDER BY SYSTIME, SEQ LIMIT 1 OFFSET ?"));
    q.addBindValue(rows / 2);
    q.exec();
    q.next();
    const QDate middle = FromDbTime(q.value(0).toString()).date();
    // Snapshots of every 2000th row, half of them among the erased rows.
    q.exec(QStringLiteral("SELECT SYSTIME, CARDNO FROM recorder WHERE SEQ % 2000 = 0"));
    int snapshots = 0;
    while (q.next()) {
        QFile f(SnapshotFileName(ds.photosFolder(), q.value(1).toInt(), FromDbTime(q.value(0).toString())));
        if (f.open(QIODevice::WriteOnly))
            ++snapshots;
    }
    q.finish();
    t.restart();
    const EraseOutcome outcome = EraseAttendanceRecords(ds.att(), ds.photosFolder(), middle);
    const double erasing = ms(t);
    out << "\nerase before " << middle.toString(Qt::ISODate) << " on a copy of " << folder << " (" << rows
        << " rows, copied in " << qRound(copying) << " ms)\n";
    out << QStringLiteral("  erased %1 rows and %2 of %3 snapshot files in %4 ms%5\n")
               .arg(outcome.rowsErased)
               .arg(outcome.filesDeleted)
               .arg(snapshots)
               .arg(erasing, 0, 'f', 0)
               .arg(outcome.ok ? QString() : QStringLiteral(" FAILED: ") + outcome.errorString);
    t.restart();
    const EraseOutcome all = EraseAttendanceRecords(ds.att(), ds.photosFolder());
    out << QStringLiteral("  then erased all %1 remaining rows and %2 files in %3 ms\n")
               .arg(all.rowsErased)
               .arg(all.filesDeleted)
               .arg(ms(t), 0, 'f', 0);
}

} // namespace

int main(int argc, char **argv)
{
    // Settings of the bench stay out of the operator's own.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    QApplication app(argc, argv);
    const QStringList folders = app.arguments().mid(1);
    if (folders.isEmpty()) {
        out << "usage: bench_records <program folder made by punchkeep-gendata>...\n";
        return 2;
    }
    for (const QString &folder : folders)
        benchGrid(folder);
    for (const QString &folder : folders)
        benchErase(folder);
    return 0;
}
