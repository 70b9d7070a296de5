#include "reportfolder.h"

#include "tdsrc.h"

#include <QElapsedTimer>

#include <cstdio>
#include <tuple>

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
