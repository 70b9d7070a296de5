// The attendance report over a year of 300 persons' swipes (punchkeep-gendata,
// 4 a day), read from the central server of two stations, the copy into local
// files included, beside the same report read from the local SQLite files.
// Usage: bench_centralreport
#include "attendancescope.h"
#include "benchprint.h"
#include "centralhistory.h"
#include "centralschema.h"
#include "conninfo.h"
#include "pgcluster.h"
#include "recordquery.h"
#include "reportfolder.h"
#include "tdsrc.h"
#include "textreport.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// The size of the generated data: kPersons staff over kDays days, at 4 swipes a day, as main
// passes them to GenerateReportData.
constexpr int kPersons = 300;
constexpr int kDays = 365;
// A fixed last day, together with the fixed seed that GenerateReportData passes, makes each run
// generate the same rows.
const QDate kLastDay(2025, 12, 31);

// The generated rows as CSV for COPY: cards of even numbers swiped at station
// A, odd ones at B, each station numbering its rows itself.
bool writeCsv(const QString &path, QSqlDatabase att, QSqlDatabase src, const QString &cardsPath)
{
    QFile swipes(path);
    QFile cards(cardsPath);
    if (!swipes.open(QIODevice::WriteOnly) || !cards.open(QIODevice::WriteOnly))
        return false;
    QSqlQuery q(att);
    q.setForwardOnly(true);
    // Ordered by SEQ so that each station's own numbering follows the local order; coalesce turns
    // a NULL SITE into an empty CSV field.
    if (!q.exec(QStringLiteral("SELECT SYSTIME, coalesce(SITE, ''), MAKER, CARDNO, MODE, READER, LOCK FROM recorder ORDER BY SEQ")))
        return false;
    // The next row number per station, indexed by card parity; the two counts are independent, so
    // both stations start at 1.
    qint64 seq[2] = {0, 0};
    while (q.next()) {
        // Even cards go to A and odd ones to B: card 3000 gives 0, so station A, and card 3001
        // gives 1, so station B.
        const int station = q.value(3).toInt() % 2;
        // The fields follow the order of the \copy column list in main: the letter fills
        // station_id and the fixed string beside it fills epoch, then come seq and the seven
        // recorder columns.
        const QString line = QStringList{station ? QStringLiteral("B") : QStringLiteral("A"),
                                         station ? QStringLiteral("00000000-0000-0000-0000-00000000000b")
                                                 : QStringLiteral("00000000-0000-0000-0000-00000000000a"),
                                         QString::number(++seq[station]), q.value(0).toString(), q.value(1).toString(),
                                         q.value(2).toString(), q.value(3).toString(), q.value(4).toString(),
                                         q.value(5).toString(), q.value(6).toString()}
                                 .join(QLatin1Char(','))
            + QLatin1Char('\n');
        swipes.write(line.toUtf8());
    }
    QSqlQuery s(src);
    s.setForwardOnly(true);
    if (!s.exec(QStringLiteral("SELECT CARDNO, NAME FROM staffs")))
        return false;
    // Each name is quoted with its inner quotes doubled, so a comma or a quote inside a name stays
    // within one CSV field.
    while (s.next())
        cards.write((s.value(0).toString() + QLatin1Char(',') + QLatin1Char('"') + s.value(1).toString().replace(QLatin1Char('"'), QStringLiteral("\"\""))
                     + QStringLiteral("\"\n"))
                        .toUtf8());
    return true;
}

ReportScope attendanceScope(QSqlDatabase att)
{
    // The scope is first set to All so that ResolveAllDates fills its dates from att, then turned
    // into a Range with allDates off, so the report runs over those explicit dates.
    ReportScope scope = BenchAttendanceScope();
    scope.datePreset = DatePreset::All;
    ResolveAllDates(att, scope);
    scope.datePreset = DatePreset::Range;
    scope.allDates = false;
    return scope;
}

// The report's lines, hashed so the two sources can be compared.
QByteArray report(QSqlDatabase att, QSqlDatabase src, qint64 &lines)
{
    // Lines are hashed in the order the report produces them, so equal hashes and equal line
    // counts mean the same text from both sources.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    lines = 0;
    TextReport text(att, src, attendanceScope(att));
    const Status st = text.run([&](const QString &line) {
        hash.addData(line.toUtf8());
        ++lines;
    });
    if (!st) {
        std::fprintf(stderr, "report failed: %s\n", qPrintable(st.errorString()));
        return QByteArray();
    }
    return hash.result();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    out() << "load average " << loadAverage() << Qt::endl;
    QTemporaryDir temp;
    const QString generated = QStringLiteral("%1 persons x %2 days x 4 swipes").arg(kPersons).arg(kDays);
    // The argument list holds only an empty first entry, so arguments.value(1) is empty and the
    // data is always generated into the temporary local folder.
    const QString folder = openReportFolder({QString()}, temp.filePath(QStringLiteral("local")), generated, [](const QString &f) {
        return QDir().mkpath(f) && GenerateReportData(QStringLiteral(PUNCHKEEP_BIN_DIR), f, kPersons, kDays, 4, kLastDay);
    });
    if (folder.isEmpty())
        return 1;
    const QSqlDatabase att = QSqlDatabase::database(QStringLiteral("att"));
    const QSqlDatabase src = QSqlDatabase::database(QStringLiteral("src"));

    PgCluster cluster;
    if (!cluster.start()) {
        std::fprintf(stderr, "cannot start a PostgreSQL cluster: %s\n", qPrintable(cluster.errorString()));
        return 1;
    }
    QString error;
    const std::optional<CentralConnInfo> info = CentralConnInfo::parse(cluster.connInfo(), &error);
    QSqlDatabase central = info->open(QStringLiteral("central"), 10, &error);
    if (!central.isOpen() || !CentralSchema::ensure(central)) {
        std::fprintf(stderr, "cannot make the central schema: %s\n", qPrintable(error));
        return 1;
    }
    // psql reads the files as root; the server never sees them.
    const QString swipesCsv = temp.filePath(QStringLiteral("swipes.csv"));
    const QString cardsCsv = temp.filePath(QStringLiteral("cards.csv"));
    // The load time covers writing both CSV files and all three psql steps.
    QElapsedTimer timer;
    timer.start();
    // station_cursor gets one row per station and epoch, with its latest systime as
    // complete_until; ANALYZE then gathers planner statistics over the loaded rows.
    if (!writeCsv(swipesCsv, att, src, cardsCsv)
        || !cluster.psql(QStringLiteral("\\copy recorder (station_id, epoch, seq, systime, site, maker, cardno, mode, reader, lock) "
                                        "FROM '%1' CSV")
                             .arg(swipesCsv))
        || !cluster.psql(QStringLiteral("\\copy cards (cardno, name) FROM '%1' CSV").arg(cardsCsv))
        || !cluster.psql(QStringLiteral("INSERT INTO station_cursor (station_id, epoch, complete_until) SELECT station_id, epoch, "
                                        "max(systime) FROM recorder GROUP BY 1, 2; ANALYZE"))) {
        std::fprintf(stderr, "cannot load the central server: %s\n", qPrintable(cluster.errorString()));
        return 1;
    }
    out() << "loaded " << cluster.query(QStringLiteral("SELECT count(*) FROM recorder")) << " swipes of 2 stations and "
          << cluster.query(QStringLiteral("SELECT count(*) FROM cards")) << " cards into the central server in "
          << timer.elapsed() / 1000.0 << " s" << Qt::endl;

    // There are three runs. Each times the local report, then a fresh copy from the central server
    // followed by the same report on that copy.
    for (int run = 1; run <= 3; ++run) {
        qint64 localLines = 0;
        timer.restart();
        const QByteArray localHash = report(att, src, localLines);
        const double localMs = timer.nsecsElapsed() / 1e6;

        // A new temporary folder each run, so each copy starts empty and is removed when the loop
        // body ends.
        QTemporaryDir copyFolder;
        timer.restart();
        CentralHistory history(central, {});
        const std::optional<CentralHistoryCopy> copy = history.copyInto(QStringLiteral(PUNCHKEEP_BIN_DIR), copyFolder.path());
        if (!copy) {
            std::fprintf(stderr, "copy failed: %s\n", qPrintable(history.errorString()));
            return 1;
        }
        const double copyMs = timer.nsecsElapsed() / 1e6;
        qint64 centralLines = 0;
        QByteArray centralHash;
        {
            // Scoped so that the copied files close before centralMs is read, which counts the
            // closing in the central time.
            Tdsrc files(copyFolder.path());
            if (const Status st = files.open(); !st) {
                std::fprintf(stderr, "cannot open the copy: %s\n", qPrintable(st.errorString()));
                return 1;
            }
            centralHash = report(files.att(), files.src(), centralLines);
        }
        // centralMs spans the copy and the report together; the printed report time is centralMs
        // minus copyMs.
        const double centralMs = timer.nsecsElapsed() / 1e6;
        // qMax keeps each divisor at least 0.001, so a copy under 1 ms is rated as taking 1 ms
        // instead of dividing by zero.
        out() << "run " << run << ": attendance report " << localLines << " lines; local SQLite " << Qt::fixed
              << qSetRealNumberPrecision(1) << localMs << " ms; central " << centralMs << " ms (copy of " << copy->swipes
              << " swipes and " << copy->cards << " cards " << copyMs << " ms, " << copy->swipes / qMax(0.001, copyMs / 1000.0)
              << " swipes/s; report " << centralMs - copyMs << " ms); " << centralMs / qMax(0.001, localMs)
              << " x local; same text: " << (centralHash == localHash && centralLines == localLines ? "yes" : "NO") << Qt::endl;
    }
    central.close();
    return 0;
}
