// Build step: writes the desktop menu icon as PNG files in the layout of an
// icon theme, OUTDIR/<size>x<size>/apps/punchkeep.png.
#include "stationicons.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTextStream>

int main(int argc, char **argv)
{
    // Drawing on images needs no screen, but the build may run where there is none.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() < 2) {
        QTextStream(stderr) << "usage: punchkeep-mkicons OUTDIR SIZE...\n";
        return 2;
    }
    for (const QString &arg : args.mid(1)) {
        bool ok = false;
        const int size = arg.toInt(&ok);
        if (!ok || size < 1 || size > 1024) {
            QTextStream(stderr) << "punchkeep-mkicons: not a size: " << arg << '\n';
            return 2;
        }
        const QString dir = QStringLiteral("%1/%2x%2/apps").arg(args.first()).arg(size);
        const QString file = dir + QStringLiteral("/punchkeep.png");
        if (!QDir().mkpath(dir) || !MenuIconImage(size).save(file, "PNG")) {
            QTextStream(stderr) << "punchkeep-mkicons: cannot write " << file << '\n';
            return 1;
        }
    }
    return 0;
}
