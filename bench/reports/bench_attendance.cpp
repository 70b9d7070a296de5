// One-session attendance report and schedule report over 300 persons x 365
// days x 4 swipes (made by punchkeep-gendata, which puts a tenth of them on
// night shifts): time per report and per person, beside a bare sqlite3 read of
// the same rows in the same order.
// Usage: bench_attendance [program folder with attend.mdb and sysdat.mdb]
#include "attendancescope.h"
#include "recordquery.h"
#include "reportfolder.h"
#include "schedulesource.h"
#include "tdsrc.h"
#include "textreport.h"
#include "timetext.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdio>
#include <ctime>

namespace {

// With four swipes a day these give 300 × 365 × 4 = 438,000 swipes.
constexpr int kPersons = 300;
constexpr int kDays = 365;
const QDate kLastDay(2025, 12, 31);

// Handed to openReportFolder as the way to fill a folder with the sizes above; the 4 is swipes per
// person per day.
bool generate(const QString &folder)
{
    return GenerateReportData(QStringLiteral(PUNCHKEEP_BIN_DIR), folder, kPersons, kDays, 4, kLastDay);
}

// The same rows through the bare C interface, for comparison.
double sqliteRead(const QString &path, const QList<ReportPerson> &persons, const ReportScope &scope, qint64 &rows)
{
    // Prepares the statement once and reuses it for every person; only the bind, step and reset
    // loop is timed, not opening, preparing or closing, and rows returns the total read.
    sqlite3 *db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT SYSTIME, MODE FROM recorder WHERE CARDNO = ?1 AND SYSTIME >= ?2 AND SYSTIME <= ?3 "
                       "ORDER BY SYSTIME, SEQ",
                       -1, &stmt, nullptr);
    // The lower bound is the first date's text and the upper bound the start of the day after the
    // last, both compared as text against SYSTIME.
    const QByteArray from = scope.fromDate.date().toString(QStringLiteral("yyyy-MM-dd")).toUtf8();
    const QByteArray to = DbDayStart(scope.toDate.date().addDays(1)).toUtf8();
    QElapsedTimer timer;
    timer.start();
    rows = 0;
    for (const ReportPerson &person : persons) {
        sqlite3_bind_int(stmt, 1, person.cardNo);
        // SQLITE_STATIC lets sqlite keep these pointers without copying, which holds because from
        // and to live until the function returns.
        sqlite3_bind_text(stmt, 2, from.constData(), -1, SQLITE_STATIC);
        sqlite3_bind_text(stmt, 3, to.constData(), -1, SQLITE_STATIC);
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            (void)sqlite3_column_text(stmt, 0);
            (void)sqlite3_column_int(stmt, 1);
            ++rows;
        }
        // Resets the statement so the next person's bindings can run it from the start.
        sqlite3_reset(stmt);
    }
    const double ms = timer.nsecsElapsed() / 1e6;
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return ms;
}

// CPU time of this thread: on a machine that others share, the wall time of
// a run swings with their load, its CPU time far less.
double cpuMs()
{
    // Only this thread's CPU: work done on other threads does not show here.
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir temp;
    const QString generated = QStringLiteral("%1 persons x %2 days x 4 swipes").arg(kPersons).arg(kDays);
    // An empty folder ends the run with status 1; the "att" and "src" connections are looked up
    // only after this call.
    const QString folder = openReportFolder(app.arguments(), temp.path(), generated, generate);
    if (folder.isEmpty())
        return 1;
    const QSqlDatabase att = QSqlDatabase::database(QStringLiteral("att"));
    const QSqlDatabase src = QSqlDatabase::database(QStringLiteral("src"));

    // Resolving under the All preset fills the scope's dates from the data; sqliteRead binds
    // scope.fromDate and toDate, so they must be filled before the switch to Range.
    ReportScope scope = BenchAttendanceScope();
    scope.datePreset = DatePreset::All;
    if (!ResolveAllDates(att, scope))
        return 1;
    scope.datePreset = DatePreset::Range; // the person queries then carry the date condition
    scope.allDates = false;

    QSqlQuery plan(att);
    plan.exec(QStringLiteral("EXPLAIN QUERY PLAN SELECT SYSTIME, MODE FROM recorder WHERE CARDNO = 1 "
                             "AND SYSTIME >= '2025' AND SYSTIME <= '2026' ORDER BY SYSTIME, SEQ"));
    // Column 3 of sqlite's EXPLAIN QUERY PLAN output is the detail text, such as which index the
    // query uses.
    while (plan.next())
        std::printf("person query plan: %s\n", qPrintable(plan.value(3).toString()));

    // Read once for all runs; a failed read leaves the list empty, and the per-person figures then
    // divide by 1 through qMax.
    const QList<ReportPerson> persons = PersonsInScope(src, scope).value_or(QList<ReportPerson>());
    // Each run builds its report and schedule source anew, so the three runs can be compared with
    // one another.
    for (int run = 1; run <= 3; ++run) {
        qint64 lines = 0;
        QElapsedTimer timer;
        timer.start();
        const double cpuStart = cpuMs();
        TextReport report(att, src, scope);
        const Status st = report.run([&lines](const QString &) { ++lines; });
        const double ms = timer.nsecsElapsed() / 1e6;
        const double cpu = cpuMs() - cpuStart;
        if (!st) {
            std::fprintf(stderr, "report failed: %s\n", qPrintable(st.errorString()));
            return 1;
        }
        qint64 rows = 0;
        // Runs after the report's timers have stopped, so its time is not in the report's figures.
        const double rawMs = sqliteRead(folder + QStringLiteral("/attend.mdb"), persons, scope, rows);
        std::printf("run %d: attendance report %lld lines for %lld persons in %.1f ms, CPU %.1f ms (%.3f ms per person); "
                    "sqlite3 reads the same %lld rows in %.1f ms (%.3f ms per person)\n",
                    run, lines, qint64(persons.size()), ms, cpu, ms / qMax<qsizetype>(1, persons.size()), rows, rawMs,
                    rawMs / qMax<qsizetype>(1, persons.size()));
        // The schedule report over the same persons and days, its lines composed as the printout's.
        qint64 scheduleLines = 0;
        QElapsedTimer scheduleTimer;
        scheduleTimer.start();
        const double scheduleCpuStart = cpuMs();
        ScheduleSource schedule(att, src, scope);
        if (const Status sst = schedule.start(); !sst) {
            std::fprintf(stderr, "schedule report failed: %s\n", qPrintable(sst.errorString()));
            return 1;
        }
        // A scheduled line whose end is at or before its start counts as a night, e.g. start
        // 79200000 and end 21600000.
        qint64 sessions = 0, night = 0;
        const auto emit = [&scheduleLines](const QString &) { ++scheduleLines; };
        // Persons are computed one by one in order; the first that fails ends the program with
        // status 1.
        for (qsizetype i = 0; i < schedule.persons().size(); ++i) {
            const std::optional<PersonShifts> shifts = schedule.compute(i);
            if (!shifts) {
                std::fprintf(stderr, "schedule report failed: %s\n", qPrintable(schedule.errorString()));
                return 1;
            }
            // Each person yields a heading, the column line, one line per shift, two total lines
            // and a blank, so the string building is timed too.
            emit(SchedulePersonLine(shifts->person.cardNo, shifts->person.name, shifts->workgroup));
            emit(ScheduleColumnsLine());
            for (const ShiftLine &line : shifts->lines) {
                emit(ScheduleDetailLine(line));
                sessions += line.scheduled ? 1 : 0;
                night += line.scheduled && line.sessionEndMs <= line.sessionStartMs ? 1 : 0;
            }
            emit(ScheduleCountsLine(shifts->totals));
            emit(ScheduleTimesLine(shifts->totals));
            emit(QString());
        }
        const double scheduleMs = scheduleTimer.nsecsElapsed() / 1e6;
        const double scheduleCpu = cpuMs() - scheduleCpuStart;
        std::printf("run %d: schedule report %lld lines (%lld sessions, %lld of them nights) in %.1f ms, CPU %.1f ms "
                    "(%.3f ms per person); %.2f x the attendance report's time, %.2f x its CPU\n",
                    run, scheduleLines, sessions, night, scheduleMs, scheduleCpu,
                    scheduleMs / qMax<qsizetype>(1, schedule.persons().size()), scheduleMs / qMax(0.001, ms),
                    scheduleCpu / qMax(0.001, cpu));

    }
    return 0;
}
