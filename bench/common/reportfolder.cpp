/*
 * Supplies report benchmarks with their databases. openReportFolder takes a given folder, or fills
 * a scratch one through the caller's generator, then opens both station files. GenerateReportData
 * is such a generator: it runs punchkeep-gendata to completion.
 */
#include "reportfolder.h"

#include "tdsrc.h"

#include <QElapsedTimer>
#include <QProcess>

#include <cstdio>
#include <tuple>

QString openReportFolder(const QStringList &arguments, const QString &scratch, const QString &generated,
                         const std::function<bool(const QString &folder)> &generate)
{
    // value(1) is empty when the list has fewer than two entries, which sends the call to
    // generation.
    QString folder = arguments.value(1);
    if (folder.isEmpty()) {
        folder = scratch;
        QElapsedTimer timer;
        timer.start();
        if (!generate(folder)) {
            std::fprintf(stderr, "generating the databases failed\n");
            return QString();
        }
        std::printf("generated %s in %.1f s\n", qPrintable(generated), timer.elapsed() / 1000.0);
    }
    for (const auto &[connection, file, kind] :
         {std::tuple{QStringLiteral("att"), QStringLiteral("/attend.mdb"), DatabaseFile::Kind::Attendance},
          std::tuple{QStringLiteral("src"), QStringLiteral("/sysdat.mdb"), DatabaseFile::Kind::System}}) {
        const Status st = OpenStationDatabase(connection, folder + file, kind, true);
        if (!st) {
            std::fprintf(stderr, "cannot open the databases in %s: %s\n", qPrintable(folder), qPrintable(st.errorString()));
            return QString();
        }
    }
    return folder;
}

bool GenerateReportData(const QString &binDir, const QString &folder, int persons, int days, int swipes, QDate lastDay)
{
    QProcess gendata;
    gendata.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    gendata.start(binDir + QStringLiteral("/punchkeep-gendata"),
                  {QStringLiteral("--folder"), folder, QStringLiteral("--persons"), QString::number(persons),
                   QStringLiteral("--days"), QString::number(days), QStringLiteral("--swipes"), QString::number(swipes),
                   QStringLiteral("--end"), lastDay.toString(Qt::ISODate), QStringLiteral("--seed"), QStringLiteral("1")});
    // There is no timeout, so the wait lasts as long as gendata runs; a crash or a nonzero exit
    // counts as failure.
    if (!gendata.waitForFinished(-1) || gendata.exitStatus() != QProcess::NormalExit || gendata.exitCode() != 0)
        return false;
    // Its errors were forwarded as they came; its standard output is printed only after a
    // successful run.
    std::printf("%s", gendata.readAllStandardOutput().constData());
    return true;
}
