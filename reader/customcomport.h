#pragma once

#include "serialerror.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QString>
#include <QTimer>

class QSocketNotifier;

enum class SerialParity { None, Odd, Even, Mark, Space };
enum class SerialStopBits { One, OneAndHalf, Two };

// Line errors reported together by one DoError call.
enum SerialLineError : unsigned {
    LineFrame = 0x01,
    LineReceiveParity = 0x02,
    LineOverrun = 0x04,
    LineBreak = 0x08,
    LineInputOutput = 0x10,
    LineMode = 0x20,
    LineReceiveOverflow = 0x40,
    LineTransmitFull = 0x80,
};

// One serial port, opened exclusively, raw. Its events (line error, received
// characters, transmit empty, in that order) arrive on the thread that owns the
// object through the overridable Do... methods. A device that disappears while
// open (an unplugged USB adapter) closes the port and is reported once by
// OnFailure.
class TCustomComPort : public QObject
{
    Q_OBJECT

public:
    explicit TCustomComPort(QObject *parent = nullptr);
    ~TCustomComPort() override;
    TCustomComPort(const TCustomComPort &) = delete;
    TCustomComPort &operator=(const TCustomComPort &) = delete;

    // "COM1" ... "COM8".
    const QString &Port() const { return m_port; }
    void SetPort(const QString &port) { m_port = port; }
    // The device file to open; empty means /dev/ttyS<n-1> for port "COM<n>".
    const QString &Device() const { return m_device; }
    void SetDevice(const QString &device) { m_device = device; }
    QString DevicePath() const;

    int BaudRate() const { return m_baudRate; }
    void SetBaudRate(int baud) { m_baudRate = baud; }
    int DataBits() const { return m_dataBits; }
    void SetDataBits(int bits) { m_dataBits = bits; }
    SerialStopBits StopBits() const { return m_stopBits; }
    void SetStopBits(SerialStopBits bits) { m_stopBits = bits; }
    SerialParity Parity() const { return m_parity; }
    void SetParity(SerialParity parity) { m_parity = parity; }

    bool Connected() const { return m_fd >= 0; }
    // Opens or closes the port; false with LastError() when opening fails.
    bool SetConnected(bool connected);

    // Writes the whole string, waiting at most 100 ms per byte plus one second.
    bool WriteStr(QByteArrayView bytes);
    // Whatever is queued, up to count bytes, at once.
    QByteArray ReadStr(int count);
    // The same into a caller's buffer; -1 on failure.
    int Read(char *buffer, int count);
    // Received bytes waiting to be read; -1 on failure.
    int InputCount();
    // Asserts or releases RTS. Devices without modem lines accept it silently.
    bool SetRts(bool on);
    // Waits, at most timeoutMs, until the bytes written have left the wire;
    // false when some are still queued.
    bool WaitTxEmpty(int timeoutMs);

    // The failure of the last operation that failed.
    const SerialError &LastError() const { return m_lastError; }

Q_SIGNALS:
    void OnRxChar(int count);
    void OnError(unsigned errors);
    void OnAfterOpen();
    void OnAfterClose();
    void OnTxEmpty();
    // The open port failed and has been closed; sent once per failure.
    void OnFailure(const SerialError &error);

protected:
    virtual void DoRxChar(int count);
    virtual void DoError(unsigned errors);
    virtual void DoAfterOpen();
    // The port is about to be closed on purpose and can still be written.
    virtual void DoBeforeClose();
    virtual void DoAfterClose();
    virtual void DoTxEmpty();

private:
    bool openPort();
    void closePort();
    bool fail(int code, int osError);
    bool abandonOpening(int code, int osError);
    bool loseOpenPort(int code, int osError);
    bool applyLineSettings();
    bool setModemLines(int lines, bool on);
    unsigned takeLineErrors();
    bool txEmpty();
    void dispatchEvents();
    void scheduleTxCheck();

    QString m_port = QStringLiteral("COM1");
    QString m_device;
    int m_baudRate = 9600;
    int m_dataBits = 8;
    SerialStopBits m_stopBits = SerialStopBits::One;
    SerialParity m_parity = SerialParity::None;

    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;
    QTimer m_txTimer;
    bool m_txPending = false;
    bool m_haveCounters = false;
    int m_counters[5] = {}; // frame, overrun, parity, break, buffer overrun
    SerialError m_lastError;
};
