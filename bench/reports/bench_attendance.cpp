// One-session attendance report over 300 persons x 365 days x 4 swipes: time
// per report and per person, beside a bare sqlite3 read of the same rows in the
// same order. Usage: bench_attendance [program folder with attend.mdb and sysdat.mdb]
#include "databasefile.h"
#include "recordquery.h"
#include "reportfolder.h"
#include "tdsrc.h"
#include "textreport.h"
#include "timetext.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdio>

namespace {

constexpr int kPersons = 300;
constexpr int kDays = 365;
const QDate kFirstDay(2025, 1, 1);

QString schema(const char *name)
{
    QFile f(QStringLiteral(PUNCHKEEP_SOURCE_DIR "/store/schema/%1").arg(QLatin1String(name)));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

bool generate(const QString &folder)
{
    const QString att = folder + QStringLiteral("/attend.mdb");
    const QString src = folder + QStringLiteral("/sysdat.mdb");
    if (!DatabaseFile::CreateFromScript(att, schema("attend.sql")) || !DatabaseFile::CreateFromScript(src, schema("sysdat.sql")))
        return false;
    bool ok = true;
    {
        QSqlDatabase a = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("gen-att"));
        a.setDatabaseName(att);
        QSqlDatabase s = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("gen-src"));
        s.setDatabaseName(src);
        ok = a.open() && s.open();
        QSqlQuery staff(s);
        s.transaction();
        staff.prepare(QStringLiteral("INSERT INTO staffs (CARDNO, NAME) VALUES (?, ?)"));
        for (int p = 0; p < kPersons && ok; ++p) {
            staff.addBindValue(100000 + p);
            staff.addBindValue(QStringLiteral("Person %1").arg(p, 3, 10, QLatin1Char('0')));
            ok = staff.exec();
        }
        ok = s.commit() && ok;

        // Swipes go in in time order, all persons interleaved, as a station stores them.
        QSqlQuery swipe(a);
        a.transaction();
        swipe.prepare(QStringLiteral("INSERT INTO recorder (SYSTIME, SITE, CARDNO, MODE, READER) VALUES (?, 255, ?, ?, 1)"));
        const int offsets[4][2] = {{8 * 3600 + 40 * 60, 1}, {12 * 3600, 2}, {13 * 3600, 1}, {17 * 3600 + 5 * 60, 2}};
        for (int d = 0; d < kDays && ok; ++d) {
            const QDate day = kFirstDay.addDays(d);
            for (const auto &[secs, mode] : offsets) {
                for (int p = 0; p < kPersons && ok; ++p) {
                    const int jitter = (p * 37 + d * 11) % 1500; // up to 25 minutes later
                    swipe.addBindValue(ToDbTime(QDateTime(day, QTime::fromMSecsSinceStartOfDay((secs + jitter) * 1000))));
                    swipe.addBindValue(100000 + p);
                    swipe.addBindValue(mode);
                    ok = swipe.exec();
                }
            }
        }
        ok = a.commit() && ok;
        if (!ok)
            std::fprintf(stderr, "generating failed: %s\n", qPrintable(swipe.lastError().text()));
        a.close();
        s.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("gen-att"));
    QSqlDatabase::removeDatabase(QStringLiteral("gen-src"));
    return ok;
}

// The same rows through the bare C interface, for comparison.
double sqliteRead(const QString &path, const QList<ReportPerson> &persons, const ReportScope &scope, qint64 &rows)
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT SYSTIME, MODE FROM recorder WHERE CARDNO = ?1 AND SYSTIME >= ?2 AND SYSTIME <= ?3 "
                       "ORDER BY SYSTIME, SEQ",
                       -1, &stmt, nullptr);
    const QByteArray from = scope.fromDate.date().toString(QStringLiteral("yyyy-MM-dd")).toUtf8();
    const QByteArray to = DbDayStart(scope.toDate.date().addDays(1)).toUtf8();
    QElapsedTimer timer;
    timer.start();
    rows = 0;
    for (const ReportPerson &person : persons) {
        sqlite3_bind_int(stmt, 1, person.cardNo);
        sqlite3_bind_text(stmt, 2, from.constData(), -1, SQLITE_STATIC);
        sqlite3_bind_text(stmt, 3, to.constData(), -1, SQLITE_STATIC);
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            (void)sqlite3_column_text(stmt, 0);
            (void)sqlite3_column_int(stmt, 1);
            ++rows;
        }
        sqlite3_reset(stmt);
    }
    const double ms = timer.nsecsElapsed() / 1e6;
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return ms;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir temp;
    const QString generated = QStringLiteral("%1 persons x %2 days x 4 swipes").arg(kPersons).arg(kDays);
    const QString folder = openReportFolder(app.arguments(), temp.path(), generated, generate);
    if (folder.isEmpty())
        return 1;
    const QSqlDatabase att = QSqlDatabase::database(QStringLiteral("att"));
    const QSqlDatabase src = QSqlDatabase::database(QStringLiteral("src"));

    ReportScope scope;
    scope.datePreset = DatePreset::All;
    if (!ResolveAllDates(att, scope))
        return 1;
    scope.datePreset = DatePreset::Range; // the person queries then carry the date condition
    scope.allDates = false;
    scope.detailKind = 2;
    scope.headerKind = 1;
    scope.firstInLastOut = true;
    scope.setRecordFormat(1);
    scope.stdStart = QTime(9, 0);
    scope.stdEnd = QTime(17, 0);
    scope.otMinimum = 15;
    scope.otMultiple = 5;

    QSqlQuery plan(att);
    plan.exec(QStringLiteral("EXPLAIN QUERY PLAN SELECT SYSTIME, MODE FROM recorder WHERE CARDNO = 1 "
                             "AND SYSTIME >= '2025' AND SYSTIME <= '2026' ORDER BY SYSTIME, SEQ"));
    while (plan.next())
        std::printf("person query plan: %s\n", qPrintable(plan.value(3).toString()));

    const QList<ReportPerson> persons = PersonsInScope(src, scope).value_or(QList<ReportPerson>());
    for (int run = 1; run <= 3; ++run) {
        qint64 lines = 0;
        QElapsedTimer timer;
        timer.start();
        TextReport report(att, src, scope);
        const Status st = report.run([&lines](const QString &) { ++lines; });
        const double ms = timer.nsecsElapsed() / 1e6;
        if (!st) {
            std::fprintf(stderr, "report failed: %s\n", qPrintable(st.errorString()));
            return 1;
        }
        qint64 rows = 0;
        const double rawMs = sqliteRead(folder + QStringLiteral("/attend.mdb"), persons, scope, rows);
        std::printf("run %d: attendance report %lld lines for %lld persons in %.1f ms (%.3f ms per person); "
                    "sqlite3 reads the same %lld rows in %.1f ms (%.3f ms per person)\n",
                    run, lines, qint64(persons.size()), ms, ms / qMax<qsizetype>(1, persons.size()), rows, rawMs,
                    rawMs / qMax<qsizetype>(1, persons.size()));
    }
    return 0;
}
