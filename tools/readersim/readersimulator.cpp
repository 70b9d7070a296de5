/*
 * Drives simulated card readers from text command lines and logs every frame that passes, with a
 * time stamp. enqueue adds a line to the queue and runQueue executes lines one at a time against
 * the current ReaderPeer. Running stops while the single-shot wait timer is active and resumes
 * when it times out. finishIfDone emits finished at once after quit, or once input has ended with
 * no stay, no wait and an empty queue. The helpers at the top turn bytes into log text: hex dumps,
 * printable command text, and a meaning decoded from a frame's length byte and data.
 */
#include "readersimulator.h"

#include <QTime>

namespace {

// Upper-case hex pairs separated by spaces, e.g. the bytes 0x0a and 0xff give "0A FF".
QString hexOf(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

// Command text as printable as it gets: ASCII as is, other bytes as hex.
QString textOf(const QByteArray &text)
{
    // Bytes 0x20..0x7E stay as they are and any other byte becomes \xHH with two upper-case
    // digits, e.g. a carriage return 0x0D gives "\x0D".
    QString shown;
    for (char c : text) {
        // Cast to unsigned so bytes above 0x7F compare as 0x80..0xFF rather than as negative
        // chars.
        const auto b = quint8(c);
        if (b >= 0x20 && b < 0x7F)
            shown += QLatin1Char(c);
        else
            shown += QStringLiteral("\\x") + QString::number(b, 16).toUpper().rightJustified(2, QLatin1Char('0'));
    }
    return shown;
}

// What a reply frame from the peer means, for the log.
QString meaningOf(ReaderPeer::Line line, const QByteArray &frame)
{
    // Shorter frames are not decoded at all.
    if (frame.size() < 5)
        return QStringLiteral("raw bytes");
    // The byte at index 1 is one more than the number of data bytes, which start at index 2; e.g.
    // "E5 06 ..." holds five data bytes.
    const int count = quint8(frame[1]) - 1;
    const auto d = [&](int i) { return int(quint8(frame[2 + i])); };
    // Five data bytes are a card frame: a big-endian maker in the first two and the card code in
    // the last three, e.g. data 00 12 01 E2 40 give maker 18 and card 123456.
    if (count == 5)
        return QStringLiteral("card %1 maker %2").arg((d(2) << 16) | (d(3) << 8) | d(4)).arg(d(0) * 256 + d(1));
    if (count != 1)
        return QStringLiteral("long frame");
    // A single data byte is matched against the known frame letters first, the same for both
    // lines.
    switch (d(0)) {
    case 'P': return QStringLiteral("bypass pressed");
    case 'p': return QStringLiteral("bypass released");
    case 'R': return QStringLiteral("power-up");
    case '0': return QStringLiteral("identify reply");
    case 'B':
    case 'G': return QStringLiteral("acknowledgement %1").arg(QLatin1Char(char(d(0))));
    default: break;
    }
    // Only on a PL line is an unmatched byte of F0 or more a status reply, e.g. F0 gives "status
    // F0"; on a ZT line the same byte is a plain "single byte F0".
    if (line == ReaderPeer::Line::Pl && d(0) >= 0xF0)
        return QStringLiteral("status %1").arg(QString::number(d(0), 16).toUpper());
    return QStringLiteral("single byte %1").arg(QString::number(d(0), 16).toUpper().rightJustified(2, QLatin1Char('0')));
}

// Reads each word two hex digits at a time, e.g. "E506 12" appends E5 06 12. Any odd-length word
// or non-hex pair fails the whole parse, and bytes appended before the failure stay in `bytes`.
bool parseHexBytes(const QStringList &words, QByteArray &bytes)
{
    for (const QString &w : words) {
        for (int i = 0; i < w.size(); i += 2) {
            bool ok = false;
            const uint b = w.mid(i, 2).toUInt(&ok, 16);
            if (!ok || w.size() % 2 != 0)
                return false;
            bytes.append(char(b));
        }
    }
    return true;
}

} // namespace

// Single-shot, so one "wait" pauses the queue once; the timeout calls runQueue to go on.
// PreciseTimer keeps millisecond pauses close to what was asked.
ReaderSimulator::ReaderSimulator(QTextStream &out, QTextStream &err, QObject *parent)
    : QObject(parent), m_out(out), m_err(err)
{
    m_wait.setSingleShot(true);
    m_wait.setTimerType(Qt::PreciseTimer);
    connect(&m_wait, &QTimer::timeout, this, &ReaderSimulator::runQueue);
}

// The usage text for the commands that execute understands.
QString ReaderSimulator::commandHelp()
{
    return QStringLiteral(
        "Commands, one per line, from standard input or a script ('#' starts a comment):\n"
        "  reader N                 the following commands act on reader N (default 1)\n"
        "  card CODE [MAKER [FLAG]] card frame: CODE 0..16777215, MAKER 0..65535,\n"
        "                           FLAG the start byte E5, F5 or D5 (hex, default E5)\n"
        "  press | release          bypass switch pressed / released\n"
        "  powerup                  power-up frame\n"
        "  status [HEX]             status reply frame (PL), default F0\n"
        "  reply 0|B|G              identify or acknowledgement frame (ZT)\n"
        "  long                     frame with length 7F (ZT)\n"
        "  frame HEX...             these data bytes framed for the reader's line\n"
        "  raw HEX...               these bytes as they are, e.g. raw E5 06 00 12\n"
        "  answer normal|silent|late MS\n"
        "                           how command replies are sent: at once, never,\n"
        "                           or MS milliseconds late\n"
        "  answer try N             answer a command only on its N-th send in a row\n"
        "                           (1: every send)\n"
        "  answer stop N            answer the next N commands, then none until\n"
        "                           \"answer normal\"\n"
        "  ack B|G                  byte acknowledging ZT table commands (default G)\n"
        "  statusbyte HEX           PL reply to \"~?\" (default F0)\n"
        "  wait MS                  pause before the next command\n"
        "  hangup                   close the line, as an unplugged adapter\n"
        "  quit                     end the simulator\n"
        "\n"
        "Replies: a PL reader answers \"~?\" with the status byte; a ZT reader answers\n"
        "\"~@\" with \"0\" and \"~CC\", \"~W\", \"~A\", \"~N\" with the acknowledgement byte.\n"
        "Every frame is printed as: time, reader, <- (from the station) or -> (to it),\n"
        "the command text or meaning, and the bytes.\n");
}

// Opens a new peer on linkPath. On failure the peer is deleted and never listed, so reader numbers
// stay contiguous. On success the peer's number is its 1-based position, copied into each log
// connection by value.
bool ReaderSimulator::addReader(ReaderPeer::Line line, const QString &linkPath)
{
    auto *peer = new ReaderPeer(line, this);
    if (!peer->open(linkPath)) {
        // size() + 1 is the number this reader would have been given.
        m_err << "error: reader " << m_readers.size() + 1 << ": " << peer->errorString() << Qt::endl;
        delete peer;
        return false;
    }
    m_readers.append(peer);
    const int number = int(m_readers.size());
    // Commands from the station are logged with "<-": well-framed ones show their printable text
    // and description, others only the description.
    connect(peer, &ReaderPeer::commandReceived, this, [this, number](const ReaderPeer::Command &c) {
        print(number, QStringLiteral("<-"), c.raw,
              c.wellFramed ? QStringLiteral("%1 %2").arg(textOf(c.text), c.describe()) : c.describe());
    });
    connect(peer, &ReaderPeer::noiseReceived, this, [this, number](const QByteArray &bytes) {
        print(number, QStringLiteral("<-"), bytes, QStringLiteral("noise"));
    });
    // Replies the peer sends on its own are decoded for this reader's line.
    connect(peer, &ReaderPeer::replySent, this, [this, number, line](const QByteArray &frame) {
        print(number, QStringLiteral("->"), frame, QStringLiteral("reply: %1").arg(meaningOf(line, frame)));
    });
    m_out << "reader " << number << ": " << (line == ReaderPeer::Line::Pl ? "PL series" : "ZT series")
          << " on " << peer->devicePath();
    if (!linkPath.isEmpty())
        m_out << " (link " << linkPath << ")";
    m_out << Qt::endl;
    return true;
}

// Every log line holds the time to the millisecond, the reader number, the direction, the meaning
// and the bytes in brackets.
void ReaderSimulator::print(int reader, const QString &direction, const QByteArray &bytes, const QString &meaning)
{
    m_out << QTime::currentTime().toString(QStringLiteral("hh:mm:ss.zzz")) << " reader " << reader << ' '
          << direction << ' ' << meaning << " [" << hexOf(bytes) << ']' << Qt::endl;
}

// The line runs at once only when no wait is pending; otherwise it stays queued until the timer's
// timeout.
void ReaderSimulator::enqueue(const QString &line)
{
    m_queue.append(line);
    if (!m_wait.isActive())
        runQueue();
}

// With stay set, the end of input never finishes the simulator; only quit does.
void ReaderSimulator::endOfInput(bool stay)
{
    m_inputEnded = true;
    m_stay = stay;
    finishIfDone();
}

void ReaderSimulator::finishIfDone()
{
    // quit finishes at once, even with lines queued or a wait running. Otherwise input must have
    // ended without stay, the queue must be empty and no wait may run.
    if (m_quit || (m_inputEnded && !m_stay && m_queue.isEmpty() && !m_wait.isActive()))
        Q_EMIT finished();
}

void ReaderSimulator::runQueue()
{
    // Stops as soon as a "wait" has started the timer or a "quit" was seen, leaving the rest of
    // the queue for later.
    while (!m_queue.isEmpty() && !m_wait.isActive() && !m_quit) {
        const QString line = m_queue.takeFirst();
        // A refused line is reported and the loop goes on with the next one.
        if (!execute(line))
            m_err << "error: " << line.trimmed() << Qt::endl;
    }
    // Checked after every run, so if input ended during a wait, finished follows when the last
    // wait has expired.
    finishIfDone();
}

// Returns false only for a line it does not understand or whose arguments are out of range. A send
// that fails on the device is reported but still counts as understood. Text after '#' is dropped
// and only the command word is lower-cased.
bool ReaderSimulator::execute(const QString &line)
{
    const QString code = line.section(QLatin1Char('#'), 0, 0).trimmed();
    QStringList words = code.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty())
        return true;
    const QString command = words.takeFirst().toLower();
    // Parses word i in the given base; a missing word is an empty string, which fails to parse and
    // clears ok.
    const auto number = [&](int i, int base, bool *ok) { return words.value(i).toInt(ok, base); };
    bool ok = true;

    if (command == QLatin1String("quit")) {
        m_quit = true;
        return true;
    }
    // Only starts the timer; runQueue sees it active and stops. Even "wait 0" moves the next line
    // to the timer's timeout.
    if (command == QLatin1String("wait")) {
        const int ms = number(0, 10, &ok);
        if (!ok || ms < 0)
            return false;
        m_wait.start(ms);
        return true;
    }
    if (command == QLatin1String("reader")) {
        const int n = number(0, 10, &ok);
        // Readers are numbered from 1 on the command line, while m_current is 0-based.
        if (!ok || n < 1 || n > m_readers.size())
            return false;
        m_current = n - 1;
        return true;
    }
    // quit, wait and reader work without any reader; every other command needs one, and m_current
    // starting at 0 makes reader 1 the default.
    if (m_readers.isEmpty())
        return false;
    ReaderPeer &peer = *m_readers[m_current];
    const int reader = m_current + 1;
    // A frame is logged with "->" only after a successful write.
    const auto send = [&](const QByteArray &bytes, const QString &meaning) {
        if (!peer.sendRaw(bytes)) {
            m_err << "error: reader " << reader << ": " << peer.errorString() << Qt::endl;
            return true; // the command was understood
        }
        print(reader, QStringLiteral("->"), bytes, meaning);
        return true;
    };

    // MAKER is decimal and FLAG hex, e.g. "card 123456 18" sends the data 00 12 01 E2 40 with
    // start byte E5.
    if (command == QLatin1String("card")) {
        const int card = number(0, 10, &ok);
        bool makerOk = true, flagOk = true;
        const int maker = words.size() > 1 ? number(1, 10, &makerOk) : 0;
        const int flag = words.size() > 2 ? number(2, 16, &flagOk) : 0xE5;
        if (!ok || !makerOk || !flagOk || card < 0 || card > 0xFFFFFF || maker < 0 || maker > 0xFFFF
            || flag < 0 || flag > 0xFF)
            return false;
        // The maker's high byte comes first, then the code from high to low; each char() keeps
        // only the low 8 bits of its shift.
        const char data[5] = {char(maker >> 8), char(maker), char(card >> 16), char(card >> 8), char(card)};
        const QByteArray frame = peer.frame(QByteArray(data, 5), quint8(flag));
        return send(frame, meaningOf(peer.line(), frame));
    }
    // One data byte, framed with the line's default start byte.
    const auto single = [&](char byte) {
        const QByteArray frame = peer.frame(QByteArray(1, byte));
        return send(frame, meaningOf(peer.line(), frame));
    };
    if (command == QLatin1String("press"))
        return single('P');
    if (command == QLatin1String("release"))
        return single('p');
    if (command == QLatin1String("powerup"))
        return single('R');
    if (command == QLatin1String("status")) {
        // Defaults to F0. The && chain sends nothing for a bad value and returns false.
        const int status = words.isEmpty() ? 0xF0 : number(0, 16, &ok);
        return ok && status >= 0 && status <= 0xFF && single(char(status));
    }
    if (command == QLatin1String("reply")) {
        const QString b = words.value(0);
        // Case-sensitive, so "b" or "g" is refused.
        if (b != QLatin1String("0") && b != QLatin1String("B") && b != QLatin1String("G"))
            return false;
        return single(b[0].toLatin1());
    }
    if (command == QLatin1String("long")) {
        // Framed for the ZT line whatever the current reader's line is; 126 data bytes of 0x11
        // give a length byte of 0x7F.
        const QByteArray frame = ReaderPeer::frame(ReaderPeer::Line::Zt, QByteArray(126, char(0x11)));
        return send(frame, QStringLiteral("long frame"));
    }
    if (command == QLatin1String("frame") || command == QLatin1String("raw")) {
        QByteArray bytes;
        if (words.isEmpty() || !parseHexBytes(words, bytes))
            return false;
        if (command == QLatin1String("raw"))
            return send(bytes, QStringLiteral("raw bytes"));
        // Capped at 126 data bytes, so the length byte stays at most 0x7F.
        if (bytes.size() > 126)
            return false;
        const QByteArray frame = peer.frame(bytes);
        return send(frame, meaningOf(peer.line(), frame));
    }
    if (command == QLatin1String("answer")) {
        const QString mode = words.value(0).toLower();
        // Resets all three settings: answer at once, on every try, with no limit (-1).
        if (mode == QLatin1String("normal")) {
            peer.setAnswer(ReaderPeer::Answer::Normal);
            peer.setAnswerOnTry(1);
            peer.setAnswersLeft(-1);
        } else if (mode == QLatin1String("try") || mode == QLatin1String("stop")) {
            const int n = number(1, 10, &ok);
            // "try" needs at least 1, while "stop 0" is accepted and answers no further command.
            if (!ok || n < (mode == QLatin1String("try") ? 1 : 0))
                return false;
            if (mode == QLatin1String("try"))
                peer.setAnswerOnTry(n);
            else
                peer.setAnswersLeft(n);
        } else if (mode == QLatin1String("silent"))
            peer.setAnswer(ReaderPeer::Answer::Silent);
        else if (mode == QLatin1String("late")) {
            const int ms = number(1, 10, &ok);
            if (!ok || ms < 0)
                return false;
            peer.setAnswer(ReaderPeer::Answer::Late, ms);
        } else
            return false;
        // Echoes the words as given.
        m_out << "reader " << reader << ": answers " << words.join(QLatin1Char(' ')) << Qt::endl;
        return true;
    }
    if (command == QLatin1String("ack")) {
        const QString b = words.value(0);
        if (b != QLatin1String("B") && b != QLatin1String("G"))
            return false;
        peer.setAckByte(b[0].toLatin1());
        m_out << "reader " << reader << ": acknowledges with " << b << Qt::endl;
        return true;
    }
    if (command == QLatin1String("statusbyte")) {
        const int status = number(0, 16, &ok);
        if (!ok || status < 0 || status > 0xFF)
            return false;
        peer.setStatusByte(quint8(status));
        m_out << "reader " << reader << ": status byte " << QString::number(status, 16).toUpper() << Qt::endl;
        return true;
    }
    if (command == QLatin1String("hangup")) {
        // The peer stays in the list, so the reader numbers do not change.
        peer.close();
        m_out << "reader " << reader << ": line closed" << Qt::endl;
        return true;
    }
    return false;
}
