/*
 * Plays a PL or ZT reader on the master side of a pseudo-terminal whose slave side the station
 * opens as a serial port. open() builds the terminal, makes it raw, links it and starts a notifier
 * that runs readMaster(). readMaster() passes each byte to the state machine in feed(), which
 * assembles the station's command frames. finishCommand() records each frame and hands well-framed
 * ones to answer(), which decides from the line and the settings whether and when to send a reply.
 * The send methods wrap data with frame() and write it through sendRaw(), and close() undoes
 * open().
 */
#include "readerpeer.h"

#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

QString systemError(const char *what)
{
    // Reads errno when called, so it must run straight after the call that failed.
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace

QString ReaderPeer::Command::describe() const
{
    // A malformed frame is reported as such before its text is looked at, since the text may be
    // cut short.
    if (!wellFramed)
        return QStringLiteral("malformed frame");
    static const struct { const char *text; const char *meaning; } fixed[] = {
        {"~R", "relay on"},       {"~r", "relay off"},     {"~L", "indicator on"},
        {"~l", "indicator off"},  {"~?", "status query"},  {"~0", "beep"},
        {"~P1", "accepted"},      {"~N", "denied"},        {"~-", "unknown card"},
        {"~@", "identify"},       {"~CC", "clear access table"},
    };
    for (const auto &f : fixed) {
        if (text == f.text)
            return QLatin1String(f.meaning);
    }
    // The argument is the byte minus 0x30, so "~Y5" reads as 5 s; a byte that is not a digit gives
    // some other number.
    if (text.size() == 3 && text.startsWith("~Y"))
        return QStringLiteral("release lock %1 s").arg(int(quint8(text[2])) - 0x30);
    if (text.size() == 3 && text.startsWith("~W"))
        return QStringLiteral("offline delay %1").arg(int(quint8(text[2])) - 0x30);
    // Record layout is "~A", two zero bytes, three card bytes high first, then a check that brings
    // the card bytes to 0 mod 256. For example, card bytes 01 02 03 need check FA (1+2+3+250=256)
    // and describe card 66051.
    if (text.size() == 8 && text.startsWith("~A")) {
        const auto b = [this](int i) { return int(quint8(text[i])); };
        const int card = (b(4) << 16) | (b(5) << 8) | b(6);
        const bool checked = b(2) == 0 && b(3) == 0 && ((b(4) + b(5) + b(6) + b(7)) & 0xFF) == 0;
        return QStringLiteral("add card %1%2").arg(card).arg(checked ? QString() : QStringLiteral(" (bad record)"));
    }
    return QStringLiteral("unknown command");
}

ReaderPeer::ReaderPeer(Line line, QObject *parent) : QObject(parent), m_line(line) {}

ReaderPeer::~ReaderPeer()
{
    close();
}

bool ReaderPeer::open(const QString &linkPath)
{
    // Closing first means a second open() releases the previous terminal and link instead of
    // leaking them.
    close();
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_master < 0) {
        m_error = systemError("posix_openpt");
        return false;
    }
    char name[128];
    // grantpt and unlockpt must succeed before the slave can be opened; ptsname_r gives the
    // slave's path for opening and linking.
    if (::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0
        || ::ptsname_r(m_master, name, sizeof name) != 0) {
        m_error = systemError("pseudo-terminal");
        close();
        return false;
    }
    m_slavePath = QString::fromLocal8Bit(name);
    m_slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_slave < 0) {
        m_error = systemError("open slave");
        close();
        return false;
    }
    // Raw from the start: no echo of the reader's bytes back to it.
    termios tio{};
    ::tcgetattr(m_slave, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(m_slave, TCSANOW, &tio);
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);

    if (!linkPath.isEmpty()) {
        const QByteArray link = QFile::encodeName(linkPath);
        // Only an existing symbolic link is replaced; any other file at the path makes symlink
        // fail and open() return false.
        if (QFileInfo(linkPath).isSymLink())
            ::unlink(link.constData());
        if (::symlink(name, link.constData()) != 0) {
            m_error = systemError("symlink");
            close();
            return false;
        }
        m_linkPath = linkPath;
    }
    m_notifier = new QSocketNotifier(m_master, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &ReaderPeer::readMaster);
    // Start of the clock that each Command's elapsedMs is measured from.
    m_clock.start();
    m_state = State::LeadIn;
    return true;
}

void ReaderPeer::close()
{
    // deleteLater rather than delete, so close() can run from a slot invoked by the notifier
    // itself; every field is reset, so repeated calls do nothing more.
    if (m_notifier) {
        m_notifier->setEnabled(false);
        m_notifier->deleteLater();
        m_notifier = nullptr;
    }
    if (!m_linkPath.isEmpty()) {
        ::unlink(QFile::encodeName(m_linkPath).constData());
        m_linkPath.clear();
    }
    if (m_slave >= 0)
        ::close(m_slave);
    if (m_master >= 0)
        ::close(m_master);
    m_slave = m_master = -1;
}

void ReaderPeer::setReading(bool reading)
{
    // With the notifier off, bytes stay in the terminal's buffer, so the station's writes
    // eventually block as with a stuck reader.
    if (m_notifier)
        m_notifier->setEnabled(reading);
}

void ReaderPeer::setAnswer(Answer answer, int lateMs)
{
    m_answer = answer;
    m_lateMs = lateMs;
}

// Frame is flag, length (data plus one), data, check, flag plus five. PL's check is the byte sum
// and ZT's is its negation mod 256. For example, "R" (52) on PL with flag E5 gives E5 02 52 52 EA;
// on ZT the check is AE.
QByteArray ReaderPeer::frame(Line line, const QByteArray &data, quint8 flag)
{
    quint8 sum = 0;
    for (char c : data)
        sum = quint8(sum + quint8(c));
    QByteArray bytes;
    bytes.append(char(flag));
    // The length byte is truncated to eight bits; the 126-byte long frame gives 7F.
    bytes.append(char(data.size() + 1));
    bytes.append(data);
    bytes.append(char(line == Line::Pl ? sum : quint8(256 - sum)));
    bytes.append(char(quint8(flag + 5)));
    return bytes;
}

bool ReaderPeer::sendCard(int code, int maker, quint8 flag)
{
    // Maker goes out as two bytes and code as three, high byte first; higher bits of either are
    // dropped.
    const char data[5] = {char(maker >> 8), char(maker), char(code >> 16), char(code >> 8), char(code)};
    return sendRaw(frame(QByteArray(data, 5), flag));
}

bool ReaderPeer::sendBypass(bool pressed)
{
    return sendRaw(frame(QByteArray(1, pressed ? 'P' : 'p')));
}

bool ReaderPeer::sendPowerup()
{
    return sendRaw(frame(QByteArray(1, 'R')));
}

bool ReaderPeer::sendStatus(quint8 status)
{
    return sendRaw(frame(QByteArray(1, char(status))));
}

bool ReaderPeer::sendLongFrame()
{
    QByteArray data(126, Qt::Uninitialized);
    for (int i = 0; i < data.size(); ++i)
        data[i] = char(i * 7);
    return sendRaw(frame(Line::Zt, data));
}

bool ReaderPeer::sendRaw(const QByteArray &bytes)
{
    if (m_master < 0) {
        m_error = QStringLiteral("the line is not open");
        return false;
    }
    // Partial writes are resumed; on EAGAIN it waits up to one second for the station to drain the
    // line, and EINTR retries the write.
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_master, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
        } else if (n < 0 && errno == EAGAIN) {
            pollfd p{m_master, POLLOUT, 0};
            if (::poll(&p, 1, 1000) <= 0) {
                m_error = QStringLiteral("the station does not read the line");
                return false;
            }
        } else if (!(n < 0 && errno == EINTR)) {
            m_error = systemError("write");
            return false;
        }
    }
    return true;
}

QList<QByteArray> ReaderPeer::commandTexts() const
{
    QList<QByteArray> texts;
    for (const Command &c : m_commands)
        texts.append(c.text);
    return texts;
}

void ReaderPeer::readMaster()
{
    char buffer[512];
    for (;;) {
        // Drains the master until read reports no data. Every byte is stored in m_received before
        // it is parsed.
        const ssize_t n = ::read(m_master, buffer, sizeof buffer);
        if (n <= 0)
            break;
        m_received.append(buffer, n);
        for (ssize_t i = 0; i < n; ++i)
            feed(quint8(buffer[i]));
    }
    // Noise is only reported once the parser is back between frames, so stray bytes gathered over
    // several reads come in one signal.
    if (!m_noise.isEmpty() && m_state == State::LeadIn) {
        Q_EMIT noiseReceived(m_noise);
        m_noise.clear();
    }
}

// Returns the full text length, "~" and letter included; -1 marks letters whose text runs until
// the next 7E.
int ReaderPeer::bodyLength(char letter) const
{
    switch (letter) {
    case 'A':
        return 8; // "~A", two zero bytes, three card bytes, check
    case 'W':
    case 'Y':
    case 'P':
    case 'C':
        return 3;
    case 'R': case 'r': case 'L': case 'l': case '?': case '0': case 'N': case '-': case '@':
        return 2;
    default:
        return -1;
    }
}

// Command frame: FF, 7E, text (starting with 7E), 7E, FF. The text length
// follows from its letter, since access records may hold 7E or FF bytes.
void ReaderPeer::feed(quint8 byte)
{
    // For example "~R" arrives as FF 7E 7E 52 7E FF: LeadIn takes FF, Open takes 7E, Text collects
    // "~R" up to length 2, Close takes 7E and LeadOut takes FF. Any mismatch ends the frame as
    // malformed, and the byte that broke it is consumed rather than rescanned as a new start.
    switch (m_state) {
    case State::LeadIn:
        if (byte == 0xFF) {
            m_raw = QByteArray(1, char(byte));
            m_state = State::Open;
        } else {
            m_noise.append(char(byte));
        }
        return;
    case State::Open:
        m_raw.append(char(byte));
        if (byte == 0x7E) {
            m_text.clear();
            m_state = State::Text;
        } else {
            finishCommand(false);
        }
        return;
    case State::Text: {
        m_raw.append(char(byte));
        m_text.append(char(byte));
        if (m_text.size() == 1) {
            if (byte != 0x7E)
                finishCommand(false);
            return;
        }
        const int length = bodyLength(m_text[1]);
        if (length < 0) {
            // For a letter of unknown length, the closing 7E ends the text and moves straight to
            // LeadOut; without one, more than 16 text bytes end the frame as malformed.
            if (byte == 0x7E) {
                m_text.chop(1);
                m_state = State::LeadOut;
            } else if (m_text.size() > 16) {
                finishCommand(false);
            }
        } else if (m_text.size() == length) {
            m_state = State::Close;
        }
        return;
    }
    case State::Close:
        m_raw.append(char(byte));
        if (byte == 0x7E)
            m_state = State::LeadOut;
        else
            finishCommand(false);
        return;
    case State::LeadOut:
        m_raw.append(char(byte));
        // Any byte ends the frame here; only FF makes it well framed.
        finishCommand(byte == 0xFF);
        return;
    }
}

void ReaderPeer::finishCommand(bool wellFramed)
{
    Command command;
    command.elapsedMs = m_clock.elapsed();
    command.at = QDateTime::currentDateTime();
    command.text = m_text;
    command.raw = m_raw;
    command.wellFramed = wellFramed;
    // The parser is reset before commandReceived is emitted, so slots see it between frames.
    m_state = State::LeadIn;
    m_text.clear();
    m_raw.clear();
    m_commands.append(command);
    Q_EMIT commandReceived(command);
    if (wellFramed)
        answer(command.text);
}

void ReaderPeer::answer(const QByteArray &text)
{
    QByteArray reply;
    // PL replies only to "~?" with the status byte. ZT replies to "~@" with the identify byte and
    // to "~CC", "~N", "~W…" and "~A…" with the ack byte. Commands without a reply leave the repeat
    // count untouched.
    if (m_line == Line::Pl) {
        if (text == "~?")
            reply = frame(QByteArray(1, char(m_status)));
    } else if (text == "~@") {
        reply = frame(QByteArray(1, m_identify));
    } else if (text == "~CC" || text == "~N" || text.startsWith("~W") || text.startsWith("~A")) {
        reply = frame(QByteArray(1, m_ack));
    }
    if (reply.isEmpty())
        return;
    // Counts identical answerable texts in a row. With answerOnTry 3, the first two "~?" go
    // unanswered and the third and any further ones are answered. Silent still counts.
    if (text == m_lastAnswerable) {
        ++m_repeats;
    } else {
        m_lastAnswerable = text;
        m_repeats = 1;
    }
    if (m_answer == Answer::Silent || m_repeats < m_answerOnTry || m_answersLeft == 0)
        return;
    // Only an answer actually given uses up the allowance; -1 never reaches zero.
    if (m_answersLeft > 0)
        --m_answersLeft;
    if (m_answer == Answer::Late) {
        // The timer belongs to this peer, so a late reply is dropped if the peer is destroyed
        // first. replySent is emitted only when the write succeeded.
        QTimer::singleShot(m_lateMs, this, [this, reply] {
            if (sendRaw(reply))
                Q_EMIT replySent(reply);
        });
        return;
    }
    if (sendRaw(reply))
        Q_EMIT replySent(reply);
}
