// Process entry: one station per user session, then the main window's loop.
#include "messageboxes.h"
#include "signalwatcher.h"
#include "singleinstance.h"
#include "tdsrc.h"
#include "tpunchkeep.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Punchkeep"));
    QApplication::setApplicationDisplayName(QStringLiteral("Punchkeep"));
    QApplication::setOrganizationName(QStringLiteral("Kelvoran"));
    // The station lives on in the notification area when its window is hidden.
    QApplication::setQuitOnLastWindowClosed(false);

    SingleInstance instance;
    if (!instance.acquire()) {
        MessageBoxes::Information(nullptr, QStringLiteral("You have run another instance of this program already. "
                                                          "Click it on the system tray to activite."));
        return 0;
    }

    Tdsrc ds(QApplication::applicationDirPath());
    if (const Status st = ds.open(); !st) {
        MessageBoxes::Error(nullptr, st.errorString());
        return 1;
    }

    TPunchkeep window(ds);
    SignalWatcher signals;
    QObject::connect(&signals, &SignalWatcher::terminationRequested, &window, &TPunchkeep::xexitClick);
    if (window.shownAtStartup())
        window.show();
    return app.exec();
}
