// Export of the whole attendance table (5,000,000 rows by default) to text and
// to a workbook through punchkeep-report, beside `sqlite3 -csv` of the same
// rows in the same order on the same file: one run each, wall time and peak
// resident memory of each process. Usage: bench_exports [program folder]
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Passed to posix_spawn so that each child inherits this process's environment.
extern char **environ;

namespace {

struct Figures
{
    // True only when the child exited normally with status 0.
    bool ok = false;
    // Wall time from just before the spawn until the child is reaped.
    double seconds = 0;
    // From ru_maxrss, which Linux reports in kilobytes.
    double peakMb = 0;
    qint64 outputBytes = 0;
};

// Runs a program with its standard output into `output`, waiting for it with
// wait4 so the figures are that process's own.
Figures runChild(const QStringList &command, const QString &output)
{
    // The encoded arguments stay in this list so the pointers in argv remain valid through
    // posix_spawn; argv ends with a null pointer.
    QList<QByteArray> args;
    for (const QString &a : command)
        args << QFile::encodeName(a);
    std::vector<char *> argv;
    for (QByteArray &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // With no output file, standard output goes to /dev/null.
    const QByteArray out = QFile::encodeName(output.isEmpty() ? QStringLiteral("/dev/null") : output);
    // Descriptor 1 of the child is opened on the file and truncated, so each run starts with an
    // empty output.
    posix_spawn_file_actions_addopen(&actions, 1, out.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    Figures f;
    QElapsedTimer timer;
    timer.start();
    pid_t pid = 0;
    // posix_spawn does not search PATH, which is why every command here is given with a full path.
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // If the spawn fails, the figures stay at zero and ok stays false.
    if (spawned != 0)
        return f;
    int status = 0;
    rusage usage{};
    // wait4 blocks until this child ends and fills in its own resource usage.
    if (wait4(pid, &status, 0, &usage) != pid)
        return f;
    f.seconds = timer.nsecsElapsed() / 1e9;
    // For example, 524288 kB gives 512.0 MB.
    f.peakMb = usage.ru_maxrss / 1024.0;
    // A child killed by a signal counts as failed.
    f.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return f;
}

void print(const char *what, const Figures &f, const QString &file)
{
    // "!!" marks a failed run; the output size comes from the file, and a missing file shows as 0.
    std::printf("%-34s %s %8.2f s  peak RSS %7.1f MB  output %8.1f MB\n", what, f.ok ? "  " : "!!", f.seconds,
                f.peakMb, QFileInfo(file).size() / 1048576.0);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QString bin = QStringLiteral(PUNCHKEEP_BIN_DIR);
    QTemporaryDir temp;
    // The first argument is optional; without it, a table is generated into the temporary folder.
    QString folder = app.arguments().value(1);
    if (folder.isEmpty()) {
        folder = temp.path();
        // 1,000 persons x 1,250 working days (1,750 days; gendata skips weekends) x 4 swipes.
        const Figures gen = runChild({bin + QStringLiteral("/punchkeep-gendata"), QStringLiteral("--folder"), folder,
                                      QStringLiteral("--persons"), QStringLiteral("1000"), QStringLiteral("--days"),
                                      QStringLiteral("1750"), QStringLiteral("--swipes"), QStringLiteral("4")},
                                     QString());
        // Only generation failing stops the run; the benchmarks that follow still report failures
        // but always run.
        if (!gen.ok) {
            std::fprintf(stderr, "generating the rows failed\n");
            return 1;
        }
        std::printf("generated the table in %.1f s\n", gen.seconds);
    }
    const QString att = folder + QStringLiteral("/attend.mdb");
    // Both readers start from a warm file cache.
    runChild({QStringLiteral("/bin/cat"), att}, QString());

    // Outputs always go into the temporary folder, even when a program folder is given, so it is
    // left untouched.
    const QString csv = temp.filePath(QStringLiteral("records.csv"));
    const QString text = temp.filePath(QStringLiteral("records.txt"));
    const QString book = temp.filePath(QStringLiteral("records.xlsx"));
    // Reads the table directly in read-only mode; its CSV output is also the source of the row
    // count below.
    const Figures sqlite = runChild({QStringLiteral("/usr/bin/sqlite3"), QStringLiteral("-readonly"), QStringLiteral("-csv"), att,
                                     QStringLiteral("SELECT SYSTIME, MAKER, CARDNO, MODE, READER, LOCK FROM recorder ORDER BY SYSTIME, SEQ")},
                                    csv);
    // The report writes the export file itself, so its standard output is thrown away.
    const Figures textExport = runChild({bin + QStringLiteral("/punchkeep-report"), QStringLiteral("--folder"), folder,
                                         QStringLiteral("--export-text"), text},
                                        QString());
    const Figures bookExport = runChild({bin + QStringLiteral("/punchkeep-report"), QStringLiteral("--folder"), folder,
                                         QStringLiteral("--export-xlsx"), book},
                                        QString());
    // The count is taken from the sqlite3 output only, not from the two exports.
    QFile lines(csv);
    qint64 rows = 0;
    if (lines.open(QIODevice::ReadOnly))
        while (!lines.readLine().isNull())
            ++rows;
    std::printf("rows: %lld\n", static_cast<long long>(rows));
    print("sqlite3 -csv", sqlite, csv);
    print("punchkeep-report --export-text", textExport, text);
    print("punchkeep-report --export-xlsx", bookExport, book);
    // Avoids dividing by zero when sqlite3 failed to run. For example, 12 s against 8 s prints
    // 1.50.
    if (sqlite.seconds > 0) {
        std::printf("text export / sqlite3 -csv: %.2f (target <= 2.0)\n", textExport.seconds / sqlite.seconds);
        std::printf("workbook export / sqlite3 -csv: %.2f (target <= 5.0)\n", bookExport.seconds / sqlite.seconds);
    }
    // The ratio targets are only printed; the exit status reflects just whether the three
    // processes succeeded.
    return sqlite.ok && textExport.ok && bookExport.ok ? 0 : 1;
}
