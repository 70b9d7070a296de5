// Setup: the central server's connection and this station's id there.
#include "tpunchkeep.h"

#include "station.h"
#include "tsetcentral.h"

void TPunchkeep::actcentralExecute()
{
    // The live link's status comes with the station's central link; until then the dialog shows the settings' view.
    TSetCentral dialog(
        [] {
            CentralStatus status;
            status.configured = CentralConnInfo::fromSettings().isConfigured();
            status.stationId = CentralStationId();
            return status;
        },
        this);
    if (dialog.exec() == QDialog::Accepted)
        m_station.reloadSettings();
}
