#include "reportfolder.h"

#include "tdsrc.h"

#include <QElapsedTimer>

#include <cstdio>

QString openReportFolder(const QStringList &arguments, const QString &scratch, const QString &generated,
                         const std::function<bool(const QString &folder)> &generate)
{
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
    for (const auto &[connection, file] : {std::pair{QStringLiteral("att"), QStringLiteral("/attend.mdb")},
                                           std::pair{QStringLiteral("src"), QStringLiteral("/sysdat.mdb")}}) {
        const Status st = OpenStationDatabase(connection, folder + file, true);
        if (!st) {
            std::fprintf(stderr, "cannot open the databases in %s: %s\n", qPrintable(folder), qPrintable(st.errorString()));
            return QString();
        }
    }
    return folder;
}
