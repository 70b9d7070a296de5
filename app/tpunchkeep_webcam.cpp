// The webcam panel of the main window: the station's capture session shown,
// its setup, and hiding the panel.
#include "tpunchkeep.h"

#include "capturesession.h"
#include "settingvalues.h"
#include "station.h"
#include "tcapture.h"
#include "tsetupwebcam.h"

#include <QAction>
#include <QStatusBar>

namespace {
// Long enough to be read, short enough that the clock and mail panels come back.
constexpr int kWebcamMessageMs = 30000;
} // namespace

void TPunchkeep::setupWebcam()
{
    CaptureSession &session = m_station.camera();
    connect(&session, &CaptureSession::OnChangeDevice, this, &TPunchkeep::CaptureChangeDevice);
    connect(&session, &CaptureSession::OnVideoFormatChange, this, &TPunchkeep::CaptureVideoFormatChange);
    // An unplugged webcam is told once; the station goes on without snapshots.
    connect(&m_station, &Station::webcamLost, this, [this](const QString &reason) {
        const QString text = QStringLiteral("Webcam: ") + reason;
        statusBar()->showMessage(text, kWebcamMessageMs);
        showBalloon(text, true);
    });
    connect(&m_station, &Station::webcamFailed, this, [this](const QString &) {
        actcap->setChecked(true);
        pancap->hide();
        Capture->hide();
    });
    actsetweb->setEnabled(true);
    connect(actsetweb, &QAction::triggered, this, &TPunchkeep::actsetwebExecute);
    actcap->setEnabled(true);
    connect(actcap, &QAction::triggered, this, &TPunchkeep::actcapExecute);
}

void TPunchkeep::StartWebcam()
{
    const Station::WebcamStart started = m_station.startWebcam(Capture->size());
    if (started == Station::WebcamStart::NoDevice)
        return;
    Capture->setVisible(started == Station::WebcamStart::Previewing);
}

void TPunchkeep::CaptureChangeDevice()
{
    Capture->SetVideoFormat(Capture->width(), Capture->height(), 30, 24);
}

void TPunchkeep::CaptureVideoFormatChange()
{
    Capture->setGeometry(Capture->geometry());
}

void TPunchkeep::actcapExecute()
{
    // The action has toggled its check mark already.
    const bool shown = !actcap->isChecked();
    pancap->setVisible(shown);
    Setting::CamEnable.set(shown);
    if (shown)
        StartWebcam();
    Capture->setVisible(!pancap->isHidden());
}

void TPunchkeep::actsetwebExecute()
{
    bool confirmed = false;
    {
        TSetupWebcam setup(*Capture, this);
        Capture->hide();
        confirmed = setup.exec() == QDialog::Accepted;
    }
    if (confirmed)
        StartWebcam();
    else if (Capture->InitDevices())
        Capture->setVisible(Setting::CamEnable.get());
}
