// The readers as the main window shows them: port failures in the
// notification area, the readers setup and offline upload commands.
#include "tpunchkeep.h"

#include "messageboxes.h"
#include "readerarray.h"
#include "recordlistmodel.h"
#include "rfidreader.h"
#include "station.h"
#include "swipehandler.h"
#include "tdsrc.h"
#include "tofflineacc.h"
#include "tsetreader.h"
#include "uploadprogresswindow.h"

#include <QSystemTrayIcon>

void TPunchkeep::setupReaders()
{
    // An adapter pulled out while open is told once, never in a loop of boxes.
    connect(&m_station, &Station::portFailed, this, [this](int port, const QString &reason) {
        // A failure reads, for example, "COM3: <reason>", and the true argument shows it as a
        // warning.
        showBalloon(QStringLiteral("COM") + QString::number(port) + QStringLiteral(": ") + reason, true);
    });
    connect(&m_station, &Station::portRecovered, this, [this](int port, const QString &device) {
        // A recovery names the port and device, and the false argument shows it without a warning.
        showBalloon(QStringLiteral("COM") + QString::number(port) + QStringLiteral(": ") + device
                        + QStringLiteral(": open again"),
                    false);
    });
    connect(&m_station, &Station::portLabelsChanged, this, &TPunchkeep::refreshPortLabels);
    Action1->setEnabled(true);
    connect(Action1, &QAction::triggered, this, &TPunchkeep::Action1Execute);
    Action5->setEnabled(true);
    connect(Action5, &QAction::triggered, this, &TPunchkeep::Action5Execute);
}

// Both accessors forward to the station, which holds the readers and the swipe handler.
ReaderArray &TPunchkeep::readers() const
{
    return m_station.readers();
}

SwipeHandler &TPunchkeep::swipes() const
{
    return m_station.swipes();
}

void TPunchkeep::LoadReaders()
{
    m_station.LoadReaders();
}

void TPunchkeep::CloseAllReaders()
{
    m_station.CloseAllReaders();
}

void TPunchkeep::refreshPortLabels()
{
    // m_records is null until setupRecordList has run, hence the check before the model is told.
    m_portLabels = m_station.portLabels();
    if (m_records)
        m_records->portLabelsChanged();
}

void TPunchkeep::Action1Execute()
{
    // The dialog reports one flag for each of the nine reader slots.
    std::array<bool, 9> changed{};
    {
        // The inner block destroys the dialog before the station applies the changed readers.
        TSetReader setup(m_ds, m_station.readers(), this);
        setup.exec();
        changed = setup.changed();
    }
    m_station.applyChangedReaders(changed);
}

void TPunchkeep::Action5Execute()
{
    // The progress window is declared first, so it outlives the dialog that receives it by
    // reference.
    UploadProgressWindow progress;
    TOfflineAcc dialog(m_ds.src(), m_station.readers(), progress, this);
    dialog.exec();
}
