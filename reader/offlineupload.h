#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class QEventLoop;
class ReaderArray;
class TRfidReader;

// A card of the offline table, in the order it is uploaded.
struct OfflineMember
{
    qint64 cardNo = 0; // as stored; the upload refuses what a reader cannot hold
    QString name;
};

// The progress window of each phase of an upload; the upload opens one per
// phase and closes it before the next.
class UploadProgress
{
public:
    virtual ~UploadProgress() = default;
    virtual void begin(const QString &caption, int maximum) = 0;
    virtual void stepIt() = 0;
    virtual void end() = 0;
};

// Writes one offline access table, with its response delay, into every enabled
// ZT series reader of the array, port by port, and stops at the first reader
// that fails. Each command is tried up to five times, each try waiting a
// second for its acknowledgement. The upload is a chain of steps driven by the
// readers' replies and a timer, so the other readers' swipes are handled
// between them.
class OfflineUpload final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OfflineUpload)
public:
    static constexpr int MaxMembers = 42;
    static constexpr int Tries = 5;
    static constexpr int AckWaitMs = 1000;

    struct Result
    {
        bool ok = false;
        int port = 0; // the port that failed, 0 when none did
        QString message;
    };

    explicit OfflineUpload(ReaderArray &readers, UploadProgress *progress = nullptr);
    ~OfflineUpload() override;

    // Why these members cannot be uploaded at all; empty when they can.
    static QString refusal(const QList<OfflineMember> &members);

    // Refuses before anything is sent when refusal() says so; otherwise runs
    // the steps until every reader is written or one fails.
    Result run(const QList<OfflineMember> &members, int delaySeconds);

private:
    enum class Step { Identify, Clear, Delay, AddCard };

    void nextReader();
    void send();
    void replied();
    void retryOrFail();
    void succeeded();
    void fail();
    void finish();

    void begin(const QString &caption, int maximum);
    void stepIt();
    void end();

    ReaderArray &m_readers;
    UploadProgress *m_progress;
    bool m_progressOpen = false;

    // The run under way.
    QList<OfflineMember> m_members;
    int m_delaySeconds = 0;
    int m_port = 0;
    QString m_portName;
    QPointer<TRfidReader> m_reader;
    QMetaObject::Connection m_replies;
    Step m_step = Step::Identify;
    int m_attempt = 0;
    int m_card = 0;
    QTimer m_ackTimer;
    QEventLoop *m_loop = nullptr;
    Result m_result;
};
