// The webcam panel of the main window: starting the chosen webcam, its setup,
// hiding the panel, and the snapshots it supplies to the swipe handling.
#include "tpunchkeep.h"

#include "settings.h"
#include "swipehandler.h"
#include "tcapture.h"
#include "tsetupwebcam.h"

#include <QAction>
#include <QStatusBar>
#include <QSystemTrayIcon>

#include <exception>

void TPunchkeep::setupWebcam()
{
    CaptureSession &session = Capture->session();
    connect(&session, &CaptureSession::OnChangeDevice, this, &TPunchkeep::CaptureChangeDevice);
    connect(&session, &CaptureSession::OnVideoFormatChange, this, &TPunchkeep::CaptureVideoFormatChange);
    // An unplugged webcam is told once; the station goes on without snapshots.
    connect(&session, &CaptureSession::deviceLost, this, [this](const QString &reason) {
        const QString text = QStringLiteral("Webcam: ") + reason;
        statusBar()->showMessage(text);
        if (TrayIcon1 && TrayIcon1->isVisible())
            TrayIcon1->showMessage(QStringLiteral("Punchkeep"), text, QSystemTrayIcon::Warning);
    });
    m_swipes->setCamera(&session);
    actsetweb->setEnabled(true);
    connect(actsetweb, &QAction::triggered, this, &TPunchkeep::actsetwebExecute);
    actcap->setEnabled(true);
    connect(actcap, &QAction::triggered, this, &TPunchkeep::actcapExecute);
}

void TPunchkeep::stopWebcam()
{
    // The streaming thread must not outlive the flag it sets.
    Capture->session().setFrameCallback({});
    Capture->session().stopPreview();
}

void TPunchkeep::StartWebcam()
{
    try {
        if (!Capture->InitDevices())
            return;
        Capture->hide();
        Capture->session().setSnapshotDoneFlag(m_swipes->snapshotDone());
        // The requested format is in place before the first device opens.
        CaptureChangeDevice();
        CaptureVideoFormatChange();
        const QString source = ReadStrSetting(QStringLiteral("CamSource"), QString());
        Capture->SelectDevices(source, QString());
        if (!source.isEmpty())
            Capture->show();
    } catch (const std::exception &) {
        WriteStrSetting(QStringLiteral("CamSource"), QString());
        actcap->setChecked(true);
        pancap->hide();
        Capture->hide();
    }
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
    WriteBoolSetting(QStringLiteral("CamEnable"), shown);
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
        Capture->setVisible(ReadBoolSetting(QStringLiteral("CamEnable"), false));
}
