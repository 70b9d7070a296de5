// Setup: the central server's connection and this station's id there.
#include "tpunchkeep.h"

#include "station.h"
#include "tsetcentral.h"

void TPunchkeep::actcentralExecute()
{
    TSetCentral dialog([this] { return m_station.centralStatus(); }, this);
    if (dialog.exec() == QDialog::Accepted)
        m_station.restartCentralLink();
}
