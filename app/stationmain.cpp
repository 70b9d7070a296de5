// Process entry of the station without a window: the same Station as the
// desktop program, on the same program folder, run by a service manager or
// from a terminal. Everything it has to say goes to the log and stderr.
#include "logcategories.h"
#include "settingvalues.h"
#include "signalwatcher.h"
#include "station.h"
#include "stationstartup.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Punchkeep"));
    QCoreApplication::setOrganizationName(QStringLiteral("Kelvoran"));

    StationLaunch launch(QStringLiteral("punchkeep-station"),
                         QStringLiteral("Punchkeep station without a window: readers, swipes, doors and mail.\n"
                                        "SIGTERM or SIGINT stops it; SIGHUP reads the reader setup and the mail "
                                        "settings again."),
                         true);
    const StationLaunch::Outcome outcome =
        launch.prepare(QCoreApplication::arguments(), QCoreApplication::applicationDirPath());
    if (outcome == StationLaunch::Outcome::Help) {
        std::fputs(qPrintable(launch.message()), stdout);
        return 0;
    }
    if (outcome == StationLaunch::Outcome::BadArguments || outcome == StationLaunch::Outcome::OtherStationRuns) {
        std::fprintf(stderr, "punchkeep-station: %s\n", qPrintable(launch.message()));
        return StationLaunch::exitCode(outcome);
    }
    if (outcome != StationLaunch::Outcome::Ready)
        return StationLaunch::exitCode(outcome); // logged, and so on stderr

    Station station(launch.dataModule());
    QObject::connect(&station, &Station::problem, &station,
                     [](const QString &message) { qCCritical(lcApp).noquote() << message; });
    QObject::connect(&station, &Station::storeFailed, &station,
                     [](const QString &text) { qCCritical(lcSwipe).noquote() << text; });
    station.start();
    if (Setting::CamEnable.get())
        station.startWebcam(QSize(160, 120));

    SignalWatcher signals;
    QObject::connect(&signals, &SignalWatcher::terminationRequested, &app, [&station](int signal) {
        qCInfo(lcApp) << "signal" << signal << "received, stopping";
        station.stop();
        QCoreApplication::quit();
    });
    QObject::connect(&signals, &SignalWatcher::reloadRequested, &station, &Station::reloadSettings);
    const int code = QCoreApplication::exec();
    station.stop();
    return code;
}
