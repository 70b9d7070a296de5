#include "rfidreader.h"

#include "accessrecord.h"

namespace {

// A frame interrupted this long is dropped.
constexpr int ReceiveSilenceMs = 200;
// Pace of the PL relock loop once it runs.
constexpr int RelockIntervalMs = 200;
// Time between an accepted card's indicator and the first relock tick.
constexpr int AcceptedHoldMs = 1000;
// The relock commands sent at close take about 150 ms at 1200 baud.
constexpr int CloseDrainMs = 500;

// The ZT line takes seconds as one digit "1".."9"; anything else would put a
// stray byte, possibly a frame byte, into the command.
char secondsDigit(int seconds)
{
    return char(0x30 + qBound(1, seconds, 9));
}

} // namespace

TRfidReader::TRfidReader(QObject *parent) : TCustomComPort(parent)
{
    m_lockTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_rxTimer, &SilenceTimer::timeout, this, &TRfidReader::ResetReceiver);
    connect(&m_lockTimer, &QTimer::timeout, this, &TRfidReader::RelockTick);
    // RTS enables the reader's line driver only while a command is on the wire.
    connect(this, &TCustomComPort::OnTxEmpty, this, [this] { SetRts(false); });
}

TRfidReader::~TRfidReader() = default;

void TRfidReader::ApplyPortSettings()
{
    SetPort(QStringLiteral("COM%1").arg(PortNo));
    SetBaudRate(Model != 0 ? 19200 : 1200);
}

bool TRfidReader::SendCommand(QByteArrayView text)
{
    if (!Connected())
        return true;
    // Longest command: "~A" and its six record bytes.
    char body[16];
    if (text.size() + 2 > qsizetype(sizeof body))
        return false;
    body[0] = '~';
    std::copy(text.begin(), text.end(), body + 1);
    body[text.size() + 1] = '~';
    static constexpr char leadByte = char(0xFF);
    return SetRts(true) && WriteStr(QByteArrayView(&leadByte, 1))
           && WriteStr(QByteArrayView(body, text.size() + 2))
           && WriteStr(QByteArrayView(&leadByte, 1));
}

bool TRfidReader::SignalAccepted()
{
    if (isPl()) {
        m_relocking = false;
        const bool sent = SendCommand("~r") && SendCommand("~L");
        m_lockTimer.start(AcceptedHoldMs);
        return sent;
    }
    m_lockTimer.stop();
    return SendCommand("~P1");
}

bool TRfidReader::ReleaseLock()
{
    if (isPl()) {
        m_relocking = false;
        const bool sent = SendCommand("~R") && SendCommand("~L");
        m_lockTimer.start(LockTime * 1000);
        return sent;
    }
    m_lockTimer.stop();
    const char text[3] = {'~', 'Y', secondsDigit(LockTime)};
    return SendCommand(QByteArrayView(text, 3));
}

bool TRfidReader::RestoreLock()
{
    if (!isPl())
        return true;
    m_relocking = false;
    return RelockTick();
}

bool TRfidReader::SignalDenied()
{
    if (isPl())
        return true;
    Responsed = false;
    return SendCommand("~N");
}

bool TRfidReader::SignalUnknown()
{
    return isPl() || SendCommand("~-");
}

bool TRfidReader::Beep()
{
    return !isPl() || SendCommand("~0");
}

bool TRfidReader::QueryModel()
{
    if (isPl())
        return true;
    Responsed = false;
    return SendCommand("~@");
}

bool TRfidReader::ClearAccessTable()
{
    if (isPl())
        return true;
    Responsed = false;
    return SendCommand("~CC");
}

bool TRfidReader::SetOfflineDelay(int seconds)
{
    if (isPl())
        return true;
    Responsed = false;
    const char text[3] = {'~', 'W', secondsDigit(seconds)};
    return SendCommand(QByteArrayView(text, 3));
}

bool TRfidReader::AddAccessCard(int card)
{
    if (isPl())
        return true;
    Responsed = false;
    // Bits above 23 are dropped here; the upload refuses such cards before it sends.
    const AccessRecord record = MakeAccessRecord(card);
    char text[8] = {'~', 'A'};
    std::copy(record.begin(), record.end(), text + 2);
    return SendCommand(QByteArrayView(text, 8));
}

bool TRfidReader::SetRelay(bool on)
{
    return !isPl() || SendCommand(on ? "~R" : "~r");
}

bool TRfidReader::SetIndicator(bool on)
{
    return !isPl() || SendCommand(on ? "~L" : "~l");
}

bool TRfidReader::QueryStatus()
{
    return !isPl() || SendCommand("~?");
}

bool TRfidReader::SendRelock()
{
    // Relay off, indicator off, then ask: a relock loop ends when the reader answers.
    return SendCommand("~r") && SendCommand("~l") && SendCommand("~?");
}

bool TRfidReader::RelockTick()
{
    if (!isPl())
        return true;
    const bool sent = SendRelock();
    // A closed or just lost port has no reader to answer; its next opening relocks.
    if (!Connected()) {
        m_lockTimer.stop();
        m_relocking = false;
    } else if (!m_relocking) {
        m_relocking = true;
        m_lockTimer.stop();
        m_lockTimer.start(RelockIntervalMs);
    }
    return sent;
}

void TRfidReader::ResetReceiver()
{
    m_rxTimer.stop();
    m_receiver.reset();
}

void TRfidReader::DoRxChar(int count)
{
    TCustomComPort::DoRxChar(count);
    const int space = int(sizeof m_pending) - m_pendingTail;
    if (space > 0) {
        const int n = Read(m_pending + m_pendingTail, qMin(count, space));
        if (n > 0)
            m_pendingTail += n;
    }
    if (m_feeding)
        return;
    m_feeding = true;
    m_receiver.setLine(isPl() ? ReaderLine::Pl : ReaderLine::Zt);
    while (m_pendingHead < m_pendingTail && Connected())
        m_receiver.feed(uint8_t(m_pending[m_pendingHead++]));
    m_pendingHead = m_pendingTail = 0;
    m_feeding = false;
    // The bytes of one read arrived together, so the silence is measured from
    // the last of them; between frames there is nothing to time.
    if (m_receiver.idle())
        m_rxTimer.stop();
    else
        m_rxTimer.start(ReceiveSilenceMs);
}

void TRfidReader::DoAfterOpen()
{
    TCustomComPort::DoAfterOpen();
    // Bytes of the previous opening still waiting to be fed are stale.
    m_pendingHead = m_pendingTail = 0;
    ResetReceiver();
    // A relay left on by a crash, a power cut or a pulled adapter would hold
    // the door open until the next swipe on it.
    if (isPl())
        RestoreLock();
}

void TRfidReader::DoBeforeClose()
{
    // A released lock would stay released while nobody drives the port;
    // the timer itself stops once the port is closed.
    if (isPl() && m_lockTimer.isActive() && SendRelock())
        WaitTxEmpty(CloseDrainMs);
}

void TRfidReader::DoAfterClose()
{
    // Deliberate or lost, a closed line has nobody to relock; the next opening
    // relocks anyway, and a loop left ticking would wake the station five times
    // a second for nothing.
    m_lockTimer.stop();
    m_relocking = false;
    ResetReceiver();
    TCustomComPort::DoAfterClose();
}

void TRfidReader::DoError(unsigned errors)
{
    TCustomComPort::DoError(errors);
    ResetReceiver();
}

void TRfidReader::cardRead(int flag, int maker, int code)
{
    Q_EMIT OnCardCode(PortNo, flag, maker, code);
    if (AutoBeep)
        Beep();
}

void TRfidReader::bypassChanged(int state)
{
    Q_EMIT OnBypass(PortNo, state);
}

void TRfidReader::poweredUp()
{
    Q_EMIT OnPowerup(PortNo);
}

void TRfidReader::statusReplied(int)
{
    m_lockTimer.stop();
    m_relocking = false;
}

void TRfidReader::identified()
{
    ModelString = QStringLiteral("ZT042");
    Responsed = true;
    ResultOK = true;
    Q_EMIT responded();
}

void TRfidReader::acknowledged()
{
    Responsed = true;
    ResultOK = true;
    Q_EMIT responded();
}
