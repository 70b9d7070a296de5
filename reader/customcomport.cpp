/*
 * Drives a Linux serial device for a card reader through Qt's event loop. Opening takes an
 * exclusive lock, sets raw termios line settings, snapshots the driver's error counters and
 * attaches a read notifier; that notifier and a single-shot transmit timer both run
 * dispatchEvents, which reports line errors, received byte counts, hang-ups and an emptied
 * transmitter through overridable Do hooks that emit signals. Failures record a SerialError code
 * with an errno; a failure that makes the device unusable closes it and emits OnFailure once.
 * After each hook the port is checked again, because a handler may close it.
 */
#include "customcomport.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Any rate without a termios constant maps to B0, which applyLineSettings refuses.
speed_t speedOf(int baud)
{
    switch (baud) {
    case 110: return B110;
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return B0; // 14400, 56000, 128000, 256000 have no termios speed
    }
}

// Pseudo-terminals and some adapters have no modem lines; that is no failure.
bool isMissingModemLines(int error)
{
    return error == ENOTTY || error == EINVAL;
}

} // namespace

TCustomComPort::TCustomComPort(QObject *parent) : QObject(parent)
{
    m_txTimer.setSingleShot(true);
    // Besides the notifier, this timer is how a pending transmit is checked again until the line
    // is empty.
    connect(&m_txTimer, &QTimer::timeout, this, &TCustomComPort::dispatchEvents);
}

TCustomComPort::~TCustomComPort()
{
    // The destructor closes directly, so DoBeforeClose is not called there.
    if (Connected())
        closePort();
}

QString TCustomComPort::DevicePath() const
{
    // An explicit device path takes precedence over the port name.
    if (!m_device.isEmpty())
        return m_device;
    bool ok = false;
    // "COM3" maps to /dev/ttyS2; "COM0", "com3" or "COMx" give an empty path, and opening then
    // fails with ENOENT.
    const int n = m_port.mid(3).toInt(&ok);
    if (!m_port.startsWith(QLatin1String("COM")) || !ok || n < 1)
        return QString();
    return QStringLiteral("/dev/ttyS%1").arg(n - 1);
}

bool TCustomComPort::SetConnected(bool connected)
{
    // Asking for the current state does nothing and succeeds; closing always succeeds.
    if (connected == Connected())
        return true;
    if (connected)
        return openPort();
    DoBeforeClose();
    closePort();
    return true;
}

bool TCustomComPort::openPort()
{
    const QString path = DevicePath();
    if (path.isEmpty())
        return fail(SerialError::OpenFailed, ENOENT);
    // O_NONBLOCK keeps open from waiting on carrier detect and makes later reads and writes return
    // at once.
    m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0)
        return fail(SerialError::OpenFailed, errno);
    // TIOCEXCL keeps other users out but not root; the advisory lock also
    // refuses a second open by root and by this same process.
    if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0)
        return abandonOpening(SerialError::OpenFailed, errno == EWOULDBLOCK ? EBUSY : errno);
    if (!::isatty(m_fd))
        return abandonOpening(SerialError::OpenFailed, ENOTTY);
    if (::ioctl(m_fd, TIOCEXCL) != 0)
        return abandonOpening(SerialError::OpenFailed, errno);
    // applyLineSettings closes the descriptor itself on failure.
    if (!applyLineSettings())
        return false;
    ::tcflush(m_fd, TCIOFLUSH);

    serial_icounter_struct counters{};
    // The driver counters are read at open as a baseline, so takeLineErrors reports only errors
    // that arrive afterwards; drivers without them report no line errors.
    m_haveCounters = ::ioctl(m_fd, TIOCGICOUNT, &counters) == 0;
    if (m_haveCounters) {
        m_counters[0] = counters.frame;
        m_counters[1] = counters.overrun;
        m_counters[2] = counters.parity;
        m_counters[3] = counters.brk;
        m_counters[4] = counters.buf_overrun;
    }

    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TCustomComPort::dispatchEvents);
    // The previous error is cleared only by a successful open.
    m_lastError = SerialError();
    DoAfterOpen();
    return true;
}

bool TCustomComPort::applyLineSettings()
{
    termios tio{};
    if (::tcgetattr(m_fd, &tio) != 0)
        return abandonOpening(SerialError::SetCommState, errno);
    const speed_t speed = speedOf(m_baudRate);
    if (speed == B0)
        return abandonOpening(SerialError::SetCommState, EINVAL);
    ::cfmakeraw(&tio);
    // After cfmakeraw, software and hardware flow control and parity input handling are switched
    // off, whatever the chosen parity.
    tio.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK | PARMRK | IGNPAR);
    tio.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS);
    // CLOCAL ignores modem control lines and CREAD enables the receiver.
    tio.c_cflag |= CLOCAL | CREAD;
    switch (m_dataBits) {
    case 5: tio.c_cflag |= CS5; break;
    case 6: tio.c_cflag |= CS6; break;
    case 7: tio.c_cflag |= CS7; break;
    // Any data bit count other than 5, 6 or 7 gives 8.
    default: tio.c_cflag |= CS8; break;
    }
    if (m_stopBits != SerialStopBits::One)
        tio.c_cflag |= CSTOPB; // 1.5 stop bits exist only with 5 data bits; termios has 2
    switch (m_parity) {
    case SerialParity::None: break;
    case SerialParity::Odd: tio.c_cflag |= PARENB | PARODD; break;
    case SerialParity::Even: tio.c_cflag |= PARENB; break;
    // Mark and space parity use CMSPAR, which fixes the parity bit at 1 (odd) or 0 (even).
    case SerialParity::Mark: tio.c_cflag |= PARENB | PARODD | CMSPAR; break;
    case SerialParity::Space: tio.c_cflag |= PARENB | CMSPAR; break;
    }
    tio.c_cc[VSTART] = 17;
    tio.c_cc[VSTOP] = 19;
    // The speed and format are applied before the timeouts, so each failure reports its own code.
    if (::cfsetispeed(&tio, speed) != 0 || ::cfsetospeed(&tio, speed) != 0
        || ::tcsetattr(m_fd, TCSANOW, &tio) != 0)
        return abandonOpening(SerialError::SetCommState, errno);

    // A read returns at once with whatever is queued.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (::tcsetattr(m_fd, TCSANOW, &tio) != 0)
        return abandonOpening(SerialError::SetCommTimeouts, errno);

    // DTR and RTS start inactive: RTS is the reader's transmit enable.
    const int lines = TIOCM_DTR | TIOCM_RTS;
    // A failure to lower the lines is ignored when the device simply has no modem lines.
    if (::ioctl(m_fd, TIOCMBIC, &lines) != 0
        && !isMissingModemLines(errno))
        return abandonOpening(SerialError::SetCommState, errno);
    return true;
}

void TCustomComPort::closePort()
{
    if (m_fd < 0)
        return;
    if (m_notifier) {
        // The port may close from inside the notifier's own signal.
        m_notifier->setEnabled(false);
        // deleteLater rather than delete, because closing may run inside this notifier's activated
        // signal.
        m_notifier->deleteLater();
        m_notifier = nullptr;
    }
    m_txTimer.stop();
    // A transmit still pending at close is never reported as done.
    m_txPending = false;
    ::ioctl(m_fd, TIOCNXCL);
    // Output already handed on is not ours to discard: on a pseudo-terminal
    // flushing it would take bytes back from the other end's unread input.
    ::tcflush(m_fd, txEmpty() ? TCIFLUSH : TCIOFLUSH);
    ::close(m_fd);
    // The descriptor is marked closed before DoAfterClose, so its handlers see a closed port.
    m_fd = -1;
    DoAfterClose();
}

// Always returns false so callers can write return fail(...).
bool TCustomComPort::fail(int code, int osError)
{
    m_lastError.code = code;
    m_lastError.osError = osError;
    return false;
}

bool TCustomComPort::abandonOpening(int code, int osError)
{
    ::close(m_fd);
    m_fd = -1;
    return fail(code, osError);
}

bool TCustomComPort::loseOpenPort(int code, int osError)
{
    // The device is unusable (often unplugged): close it and say so once,
    // rather than failing again on every later command.
    fail(code, osError);
    // Copied before closing so OnFailure carries this failure even if something run during the
    // close records another.
    const SerialError error = m_lastError;
    closePort();
    Q_EMIT OnFailure(error);
    return false;
}

bool TCustomComPort::WriteStr(QByteArrayView bytes)
{
    if (!Connected())
        return fail(SerialError::WriteFailed, EBADF);
    if (bytes.isEmpty())
        return true;
    // Allows 100 ms per byte plus a second: 6 bytes may take up to 1600 ms.
    const QDeadlineTimer deadline(100 * bytes.size() + 1000);
    const char *data = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        // Partial writes advance through the buffer; EINTR retries, and EAGAIN or a zero-byte
        // write waits for room.
        const ssize_t n = ::write(m_fd, data, size_t(left));
        if (n > 0) {
            data += n;
            left -= n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN) {
            fail(SerialError::WriteFailed, errno);
            break;
        }
        const qint64 wait = deadline.remainingTime();
        pollfd p{m_fd, POLLOUT, 0};
        // remainingTime is 0 once the deadline has passed; a poll that times out is treated the
        // same way.
        if (wait == 0 || ::poll(&p, 1, int(wait)) == 0) {
            fail(SerialError::AsyncStatus, ETIMEDOUT);
            break;
        }
        if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) {
            fail(SerialError::WriteFailed, EIO);
            break;
        }
    }
    // Any bytes left unwritten close the port and emit OnFailure with the recorded error.
    if (left > 0) {
        // A line that takes no bytes for that long is gone.
        return loseOpenPort(m_lastError.code, m_lastError.osError);
    }
    // Success means the bytes reached the driver, not the wire; DoTxEmpty reports when they have
    // left.
    m_txPending = true;
    // A zero timeout runs dispatchEvents from the event loop soon after, to begin watching for an
    // empty transmitter.
    if (!m_txTimer.isActive())
        m_txTimer.start(0);
    return true;
}

int TCustomComPort::Read(char *buffer, int count)
{
    if (!Connected()) {
        fail(SerialError::ReadFailed, EBADF);
        return -1;
    }
    for (;;) {
        const ssize_t n = ::read(m_fd, buffer, size_t(count));
        // With VMIN and VTIME 0 a read never waits; 0 means nothing was queued.
        if (n >= 0)
            return int(n);
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN)
            return 0;
        // Any other read error means the device is unusable, so the port is closed.
        loseOpenPort(SerialError::ReadFailed, errno);
        return -1;
    }
}

QByteArray TCustomComPort::ReadStr(int count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    const int n = Read(bytes.data(), count);
    // An error or empty read gives an empty array, never one with uninitialized bytes.
    bytes.truncate(qMax(n, 0));
    return bytes;
}

int TCustomComPort::InputCount()
{
    if (!Connected()) {
        fail(SerialError::ClearCommError, EBADF);
        return -1;
    }
    int count = 0;
    // FIONREAD gives the number of received bytes waiting to be read.
    if (::ioctl(m_fd, FIONREAD, &count) != 0) {
        loseOpenPort(SerialError::ClearCommError, errno);
        return -1;
    }
    return count;
}

bool TCustomComPort::SetRts(bool on)
{
    return setModemLines(TIOCM_RTS, on);
}

bool TCustomComPort::setModemLines(int lines, bool on)
{
    if (!Connected())
        return fail(SerialError::EscapeComm, EBADF);
    // A device without modem lines counts as success, as at open.
    if (::ioctl(m_fd, on ? TIOCMBIS : TIOCMBIC, &lines) == 0 || isMissingModemLines(errno))
        return true;
    return loseOpenPort(SerialError::EscapeComm, errno);
}

bool TCustomComPort::txEmpty()
{
    int queued = 0;
    // Failing queries count as empty, so waiting on a device without them never stalls.
    if (::ioctl(m_fd, TIOCOUTQ, &queued) != 0)
        queued = 0;
    unsigned lsr = TIOCSER_TEMT;
    // The line status register is read only when the driver queue is empty, to see whether the
    // shift register has also finished sending the last character.
    if (queued == 0 && ::ioctl(m_fd, TIOCSERGETLSR, &lsr) != 0)
        lsr = TIOCSER_TEMT;
    return queued == 0 && (lsr & TIOCSER_TEMT);
}

bool TCustomComPort::WaitTxEmpty(int timeoutMs)
{
    if (!Connected())
        return true;
    const QDeadlineTimer deadline(timeoutMs);
    // Checks every 5 ms until empty or the timeout; a closed port counts as empty.
    while (!txEmpty()) {
        if (deadline.hasExpired())
            return false;
        // A character at 1200 baud takes about 8 ms.
        ::usleep(5000);
    }
    return true;
}

unsigned TCustomComPort::takeLineErrors()
{
    serial_icounter_struct counters{};
    // Without a baseline from open, or if the counters cannot be read, nothing is reported.
    if (!m_haveCounters || ::ioctl(m_fd, TIOCGICOUNT, &counters) != 0)
        return 0;
    const int now[5] = {counters.frame, counters.overrun, counters.parity, counters.brk,
                        counters.buf_overrun};
    static constexpr unsigned flags[5] = {LineFrame, LineOverrun, LineReceiveParity, LineBreak,
                                          LineReceiveOverflow};
    unsigned errors = 0;
    for (int i = 0; i < 5; ++i) {
        // Flags say which counters changed, not by how much: frame errors rising from 3 to 5 give
        // LineFrame alone.
        if (now[i] != m_counters[i])
            errors |= flags[i];
        m_counters[i] = now[i];
    }
    return errors;
}

void TCustomComPort::dispatchEvents()
{
    if (!Connected())
        return;
    // Line errors are reported before received data.
    if (const unsigned errors = takeLineErrors()) {
        DoError(errors);
        if (!Connected())
            return;
    }
    // A failed count has already closed the port.
    const int count = InputCount();
    if (count < 0)
        return;
    if (count > 0) {
        DoRxChar(count);
        if (!Connected())
            return;
    } else {
        // Readable with nothing to read: the other end hung up or the device went away.
        pollfd p{m_fd, POLLIN, 0};
        // A zero count after the notifier fired may also be spurious, so the port is dropped only
        // if poll shows a hang-up or error.
        if (::poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) {
            loseOpenPort(SerialError::ReadFailed, EIO);
            return;
        }
    }
    if (!m_txPending)
        return;
    // The driver still holds bytes: the timer looks again later instead of polling here.
    if (!txEmpty()) {
        scheduleTxCheck();
        return;
    }
    // Cleared before the hook so a write from its handler starts a new pending transmit.
    m_txPending = false;
    DoTxEmpty();
}

void TCustomComPort::scheduleTxCheck()
{
    int queued = 0;
    if (::ioctl(m_fd, TIOCOUTQ, &queued) != 0)
        queued = 0;
    // Look again when the queued characters should have left the wire.
    const int bitsPerChar = 1 + m_dataBits + (m_parity == SerialParity::None ? 0 : 1)
                            + (m_stopBits == SerialStopBits::One ? 1 : 2);
    // For 8N1, bitsPerChar is 1+8+0+1 = 10; 64 queued bytes at 9600 baud give 64*10*1000/9600+1 =
    // 67 ms.
    const qint64 ms = qint64(qMax(queued, 1)) * bitsPerChar * 1000 / qMax(m_baudRate, 1) + 1;
    // Capped at 10 s so a slow or stuck line is still checked again.
    m_txTimer.start(int(qMin<qint64>(ms, 10000)));
}

// The default hooks only emit the matching signal; overriding one without calling it suppresses
// that signal.
void TCustomComPort::DoRxChar(int count)
{
    Q_EMIT OnRxChar(count);
}

void TCustomComPort::DoError(unsigned errors)
{
    Q_EMIT OnError(errors);
}

void TCustomComPort::DoAfterOpen()
{
    Q_EMIT OnAfterOpen();
}

// Called by SetConnected only, before an explicit close; empty by default.
void TCustomComPort::DoBeforeClose()
{
}

void TCustomComPort::DoAfterClose()
{
    Q_EMIT OnAfterClose();
}

void TCustomComPort::DoTxEmpty()
{
    Q_EMIT OnTxEmpty();
}
