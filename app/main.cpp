// Process entry: one station per program folder, then the main window's loop.
#include "messageboxes.h"
#include "signalwatcher.h"
#include "station.h"
#include "stationstartup.h"
#include "tpunchkeep.h"
#include "windowplacement.h"

#include <QApplication>

#include <cstdio>

// The names are set and dialog placement is installed before any message box can appear; the
// station and the window are built only once the launch step reports Ready.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Punchkeep"));
    QApplication::setApplicationDisplayName(QStringLiteral("Punchkeep"));
    QApplication::setOrganizationName(QStringLiteral("Kelvoran"));
    // The station lives on in the notification area when its window is hidden.
    QApplication::setQuitOnLastWindowClosed(false);
    InstallDialogPlacement();

    StationLaunch launch(QStringLiteral("punchkeep"),
                         QStringLiteral("Punchkeep: time attendance and door access station."), false);
    // prepare gets the whole argument list and the program's folder, and every outcome other than
    // Ready ends the process in this switch.
    const StationLaunch::Outcome outcome = launch.prepare(QApplication::arguments(), QApplication::applicationDirPath());
    switch (outcome) {
    case StationLaunch::Outcome::Ready:
        break;
    case StationLaunch::Outcome::Help:
        std::fputs(qPrintable(launch.message()), stdout);
        return 0;
    case StationLaunch::Outcome::BadArguments:
        std::fprintf(stderr, "punchkeep: %s\n", qPrintable(launch.message()));
        return StationLaunch::exitCode(outcome);
    // A station that is already running is not treated as a failure: the reason goes to stderr and
    // to a box, and the process exits with 0.
    case StationLaunch::Outcome::OtherStationRuns:
        std::fprintf(stderr, "punchkeep: %s\n", qPrintable(launch.message()));
        MessageBoxes::Information(nullptr, QStringLiteral("You have run another instance of this program already. "
                                                          "Click it on the system tray to activate.\n\n")
                                               + launch.message());
        return 0;
    case StationLaunch::Outcome::DatabasesFailed:
        MessageBoxes::Error(nullptr, launch.message());
        return StationLaunch::exitCode(outcome);
    }

    // The window holds the station by reference and is declared after it, so the window is
    // destroyed first.
    Station station(launch.dataModule());
    TPunchkeep window(station);
    SignalWatcher signals;
    // Termination requests go through the window's exit handler, while reload requests go straight
    // to the station.
    QObject::connect(&signals, &SignalWatcher::terminationRequested, &window, &TPunchkeep::xexitClick);
    QObject::connect(&signals, &SignalWatcher::reloadRequested, &station, &Station::reloadSettings);
    if (window.shownAtStartup())
        window.show();
    return app.exec();
}
