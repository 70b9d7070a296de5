// The one-session attendance printout written as PDF for 300 persons x 365
// days x 4 swipes: time, pages and peak resident memory, beside the text report
// of the same scope. Usage: bench_printouts [program folder with attend.mdb and
// sysdat.mdb]; without one, punchkeep-gendata fills a throw-away folder.
#include "printoutform.h"
#include "reportfolder.h"
#include "recordquery.h"
#include "tdsrc.h"
#include "textreport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPdfWriter>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Resident set now and at its peak, in MiB, from the kernel's own account.
std::pair<double, double> residentMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    double now = 0, peak = 0;
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray &line : status.readAll().split('\n')) {
            const double kb = line.mid(6).trimmed().split(' ').value(0).toDouble();
            if (line.startsWith("VmRSS:"))
                now = kb / 1024;
            else if (line.startsWith("VmHWM:"))
                peak = kb / 1024;
        }
    return {now, peak};
}

bool generate(const QString &folder)
{
    for (const char *blank : {"attend-b.mdb", "sysdat-b.mdb"})
        QFile::copy(QStringLiteral(PUNCHKEEP_BIN_DIR "/") + QLatin1String(blank), folder + QLatin1Char('/') + QLatin1String(blank));
    QProcess gen;
    gen.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    gen.start(QStringLiteral(PUNCHKEEP_BIN_DIR "/punchkeep-gendata"),
              {QStringLiteral("--folder"), folder, QStringLiteral("--persons"), QStringLiteral("300"), QStringLiteral("--days"),
               QStringLiteral("365"), QStringLiteral("--swipes"), QStringLiteral("4"), QStringLiteral("--end"),
               QStringLiteral("2025-12-31")});
    return gen.waitForFinished(-1) && gen.exitCode() == 0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTemporaryDir temp;
    const QString folder =
        openReportFolder(app.arguments(), temp.path(), QStringLiteral("300 persons x 365 days x 4 swipes"), generate);
    if (folder.isEmpty())
        return 1;
    const QSqlDatabase att = QSqlDatabase::database(QStringLiteral("att"));
    const QSqlDatabase src = QSqlDatabase::database(QStringLiteral("src"));

    ReportScope scope;
    scope.datePreset = DatePreset::Range;
    scope.fromDate = QDateTime(QDate(2025, 1, 1), QTime(0, 0));
    scope.toDate = QDateTime(QDate(2025, 12, 31), QTime(0, 0));
    scope.detailKind = 2;
    scope.headerKind = 1;
    scope.firstInLastOut = true;
    scope.setRecordFormat(1);
    scope.stdStart = QTime(9, 0);
    scope.stdEnd = QTime(17, 0);
    scope.otMinimum = 15;
    scope.otMultiple = 5;
    scope.newPagePerPerson = true;

    std::printf("resident at start: %.1f MiB\n", residentMiB().first);
    {
        qint64 lines = 0;
        QElapsedTimer timer;
        timer.start();
        TextReport report(att, src, scope);
        if (!report.run([&lines](const QString &) { ++lines; })) {
            std::fprintf(stderr, "text report failed\n");
            return 1;
        }
        const auto [now, peak] = residentMiB();
        std::printf("text report: %lld lines in %.1f ms; resident %.1f MiB, peak so far %.1f MiB\n", lines,
                    timer.nsecsElapsed() / 1e6, now, peak);
    }
    for (const bool newPage : {true, false}) {
        scope.newPagePerPerson = newPage;
        const QString pdf = temp.filePath(QStringLiteral("attendance.pdf"));
        const auto form = MakePrintout(PrintoutKind::Detail, att, src, scope);
        QElapsedTimer timer;
        timer.start();
        std::optional<ReportRun> run;
        {
            QPdfWriter writer(pdf);
            ReportEngine::applyPageSetup(form->report(), writer);
            QString error;
            run = ReportEngine::paint(form->report(), writer, QDateTime::currentDateTime(), &error);
            if (!run) {
                std::fprintf(stderr, "PDF failed: %s\n", qPrintable(error));
                return 1;
            }
        }
        const auto [now, peak] = residentMiB();
        std::printf("attendance PDF, %s: %d persons, %d pages, %.1f MiB file in %.1f ms; resident %.1f MiB, peak so far %.1f MiB\n",
                    newPage ? "new page on each person" : "persons run on", run->records, run->pages,
                    QFileInfo(pdf).size() / 1048576.0, timer.nsecsElapsed() / 1e6, now, peak);
    }
    return 0;
}
