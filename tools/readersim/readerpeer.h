#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>

class QSocketNotifier;

// The far end of a reader line on a pseudo-terminal: it sends what a PL or ZT
// series reader sends (card, bypass, power-up and reply frames), decodes the
// station's command frames and answers them as the reader would. The station
// opens devicePath() (or the link) as if it were a serial port.
class ReaderPeer : public QObject
{
    Q_OBJECT

public:
    enum class Line { Pl, Zt };
    // How the peer answers "~?" (PL) and the acknowledged ZT commands.
    enum class Answer { Normal, Silent, Late };

    // One command frame received from the station.
    struct Command
    {
        qint64 elapsedMs = 0; // since open()
        QDateTime at;
        QByteArray text;      // e.g. "~R", "~A" + record
        QByteArray raw;       // the whole frame, lead bytes included
        bool wellFramed = true;
        QString describe() const;
    };

    explicit ReaderPeer(Line line, QObject *parent = nullptr);
    ~ReaderPeer() override;
    ReaderPeer(const ReaderPeer &) = delete;
    ReaderPeer &operator=(const ReaderPeer &) = delete;

    // Creates the pseudo-terminal; with a link path, also a symbolic link to it.
    bool open(const QString &linkPath = QString());
    // Hangs up the line as an unplugged adapter would.
    void close();
    bool isOpen() const { return m_master >= 0; }
    const QString &devicePath() const { return m_slavePath; }
    // The master side, for a caller that reads the station's bytes on its own thread.
    int masterDescriptor() const { return m_master; }
    const QString &linkPath() const { return m_linkPath; }
    const QString &errorString() const { return m_error; }
    Line line() const { return m_line; }

    void setAnswer(Answer answer, int lateMs = 0);
    // A command is answered only when it has come n times in a row: the
    // station's n-th try of it. 1 answers every try.
    void setAnswerOnTry(int n) { m_answerOnTry = qMax(1, n); }
    // Answers the next count commands, then none; -1 answers without end.
    void setAnswersLeft(int count) { m_answersLeft = count; }
    // A stuck reader takes no bytes: the station's writes back up.
    void setReading(bool reading);
    void setStatusByte(quint8 status) { m_status = status; }
    void setAckByte(char ack) { m_ack = ack; }
    // Byte answering the ZT identify request "~@"; a ZT042 sends "0".
    void setIdentifyByte(char identify) { m_identify = identify; }

    // A reply frame of this line around data, with the start byte flag.
    static QByteArray frame(Line line, const QByteArray &data, quint8 flag = 0xE5);
    QByteArray frame(const QByteArray &data, quint8 flag = 0xE5) const { return frame(m_line, data, flag); }

    bool sendCard(int code, int maker = 0, quint8 flag = 0xE5);
    bool sendBypass(bool pressed);
    bool sendPowerup();
    bool sendStatus(quint8 status);
    bool sendLongFrame(); // ZT frame with L = 7F
    bool sendRaw(const QByteArray &bytes);

    const QList<Command> &commands() const { return m_commands; }
    void clearCommands() { m_commands.clear(); }
    // Every command text received so far, in order, e.g. {"~R", "~L"}.
    QList<QByteArray> commandTexts() const;
    // Every byte received, framed or not.
    const QByteArray &received() const { return m_received; }
    void clearReceived() { m_received.clear(); }

Q_SIGNALS:
    void commandReceived(const ReaderPeer::Command &command);
    // Bytes that belong to no command frame.
    void noiseReceived(const QByteArray &bytes);
    void replySent(const QByteArray &frame);

private:
    void readMaster();
    void feed(quint8 byte);
    void finishCommand(bool wellFramed);
    void answer(const QByteArray &text);
    int bodyLength(char letter) const;

    Line m_line;
    int m_master = -1;
    int m_slave = -1; // held open so the line stays up between the station's opens
    QSocketNotifier *m_notifier = nullptr;
    QString m_slavePath;
    QString m_linkPath;
    QString m_error;
    Answer m_answer = Answer::Normal;
    int m_lateMs = 0;
    quint8 m_status = 0xF0;
    char m_ack = 'G';
    char m_identify = '0';
    int m_answerOnTry = 1;
    int m_answersLeft = -1;
    QByteArray m_lastAnswerable; // text of the last command that has an answer
    int m_repeats = 0;           // how often it came in a row
    QElapsedTimer m_clock;

    enum class State { LeadIn, Open, Text, Close, LeadOut };
    State m_state = State::LeadIn;
    QByteArray m_text;
    QByteArray m_raw;
    QByteArray m_noise;
    QByteArray m_received;
    QList<Command> m_commands;
};
