#pragma once

#include "customcomport.h"
#include "replyreceiver.h"
#include "silencetimer.h"

#include <QString>
#include <QTimer>

// Driver of one PL or ZT series card reader on one serial port: decodes the
// reader's frames into OnCardCode, OnBypass and OnPowerup, records the ZT
// acknowledgements, frames the commands and runs the PL relock loop.
class TRfidReader : public TCustomComPort, private ReplyListener
{
    Q_OBJECT

public:
    explicit TRfidReader(QObject *parent = nullptr);
    ~TRfidReader() override;

    // Set by the owner while the port is closed.
    int PortNo = 1;
    int Model = 0;        // 0 PL series, otherwise ZT series
    int LockTime = 1000;  // seconds a released lock stays released; given by the owner before use
    bool AutoBeep = false;

    // Written by the driver.
    QString ModelString;
    bool Responsed = false;
    bool ResultOK = false;

    // The reader's configuration, carried for the swipe processing.
    int Motion = -1; // -1 no bypass shot, 0 one shot, N a shot every N seconds
    bool Enable = false;
    int Mode = 0;   // 0 CLOCK, 1 IN, 2 OUT
    int Lock = 0;   // port whose lock a granted card releases, 0 none
    int Bypass = 0; // port whose lock the bypass switch releases, 0 none
    bool Apb = false;
    bool Capture = false;
    QString Desc;

    bool BypassShotEnabled() const { return Motion >= 0; }
    bool BypassRepeatEnabled() const { return Motion > 0; }

    // Port name "COM" + PortNo and the line's baud rate; call while closed.
    void ApplyPortSettings();

    // Commands. On a closed port they send nothing and succeed; false means the
    // open port failed (LastError(), and the port has been closed).
    bool SignalAccepted();
    bool ReleaseLock();
    bool RestoreLock();
    bool SignalDenied();
    bool SignalUnknown();
    bool Beep();
    bool QueryModel();
    bool ClearAccessTable();
    bool SetOfflineDelay(int seconds);
    bool AddAccessCard(int card);
    bool SetRelay(bool on);
    bool SetIndicator(bool on);
    bool QueryStatus();

    // PL: a lock is released, or the relock loop still waits for the reader's status reply.
    bool LockBusy() const { return m_lockTimer.isActive(); }

    // Frames text as FF, "~" text "~", FF, with RTS asserted until the bytes have left.
    bool SendCommand(QByteArrayView text);

Q_SIGNALS:
    void OnCardCode(int port, int flag, int maker, int code);
    void OnBypass(int port, int state); // 0 pressed, 1 released
    void OnPowerup(int port);
    // An acknowledgement or the identify answer came in (Responsed is set).
    void responded();

protected:
    void DoRxChar(int count) override;
    void DoAfterOpen() override;
    void DoBeforeClose() override;
    void DoAfterClose() override;
    void DoError(unsigned errors) override;

private:
    void ResetReceiver();
    bool SendRelock();
    bool RelockTick();
    bool isPl() const { return Model == 0; }

    void cardRead(int flag, int maker, int code) override;
    void bypassChanged(int state) override;
    void poweredUp() override;
    void statusReplied(int status) override;
    void identified() override;
    void acknowledged() override;

    ReplyReceiver m_receiver{*this};
    SilenceTimer m_rxTimer;
    QTimer m_lockTimer;
    bool m_relocking = false;

    // Received bytes not yet fed. A handler that pumps the event loop may
    // receive again; the bytes then queue behind the ones being fed.
    bool m_feeding = false;
    int m_pendingHead = 0;
    int m_pendingTail = 0;
    char m_pending[4096] = {};
};
