// The one-session attendance printout written as PDF for 300 persons x 365
// days x 4 swipes: time, pages and peak resident memory, beside the text report
// of the same scope; then the preview of the year (a page for each person)
// and of one person's year, each opened and paged through to its end in a
// process of its own, so each peak is its own. Usage: bench_printouts
// [program folder with attend.mdb and sysdat.mdb]; without one,
// punchkeep-gendata fills a throw-away folder.
#include "attendancescope.h"
#include "printoutform.h"
#include "printoutpreview.h"
#include "reportfolder.h"
#include "recordquery.h"
#include "tdsrc.h"
#include "textreport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QApplication>
#include <QSqlQuery>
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

ReportScope yearScope()
{
    ReportScope scope = BenchAttendanceScope();
    scope.datePreset = DatePreset::Range;
    scope.fromDate = QDateTime(QDate(2025, 1, 1), QTime(0, 0));
    scope.toDate = QDateTime(QDate(2025, 12, 31), QTime(0, 0));
    scope.newPagePerPerson = true;
    return scope;
}

// Child run: opens the preview of the year ("year") or of its first person's
// year ("person"), shows every page once, and prints its figures.
int previewRun(const QString &which)
{
    ReportScope scope = yearScope();
    if (which == QLatin1String("person")) {
        QSqlQuery q(QStringLiteral("SELECT NAME FROM staffs ORDER BY NAME LIMIT 1"), QSqlDatabase::database(QStringLiteral("src")));
        scope.allPersons = false;
        scope.personName = q.next() ? q.value(0).toString() : QString();
    }
    const double before = residentMiB().first;
    const auto form = MakePrintout(PrintoutKind::Detail, QSqlDatabase::database(QStringLiteral("att")),
                                   QSqlDatabase::database(QStringLiteral("src")), scope);
    QElapsedTimer timer;
    timer.start();
    PrintoutPreview preview(form->report(), RunPrintDialog);
    if (const QString failure = preview.prepare(); !failure.isEmpty()) {
        std::fprintf(stderr, "preview failed: %s\n", qPrintable(failure));
        return 1;
    }
    const double laidOut = timer.nsecsElapsed() / 1e6;
    preview.show();
    timer.restart();
    for (int page = 0; page < preview.pageCount(); ++page) {
        preview.showPage(page);
        preview.grab(); // paints the page in view, as the screen would
    }
    const auto [now, peak] = residentMiB();
    std::printf("preview %d pages: laid out in %.1f ms, paged through in %.1f ms; resident %.1f MiB (%.1f before), peak %.1f MiB\n",
                preview.pageCount(), laidOut, timer.nsecsElapsed() / 1e6, now, before, peak);
    std::printf("peak %.1f\n", peak);
    return 0;
}

// Runs previewRun in a process of its own; its peak resident memory in MiB.
double previewPeak(const QString &folder, const QString &which)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {folder, QStringLiteral("--preview"), which});
    child.waitForFinished(-1);
    double peak = -1;
    for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
        if (line.startsWith("peak "))
            peak = line.mid(5).toDouble();
        else if (!line.isEmpty())
            std::printf("%s: %s\n", qPrintable(which), line.constData());
    }
    return peak;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir temp;
    const QString folder =
        openReportFolder(app.arguments(), temp.path(), QStringLiteral("300 persons x 365 days x 4 swipes"), generate);
    if (folder.isEmpty())
        return 1;
    if (app.arguments().value(2) == QLatin1String("--preview"))
        return previewRun(app.arguments().value(3));
    const QSqlDatabase att = QSqlDatabase::database(QStringLiteral("att"));
    const QSqlDatabase src = QSqlDatabase::database(QStringLiteral("src"));
    ReportScope scope = yearScope();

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
    const double small = previewPeak(folder, QStringLiteral("person"));
    const double year = previewPeak(folder, QStringLiteral("year"));
    if (small <= 0 || year <= 0)
        return 1;
    std::printf("preview peak of the year / of one person's year: %.2f (target <= 1.2)\n", year / small);
    return 0;
}
