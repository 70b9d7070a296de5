#pragma once

#include <QList>
#include <QString>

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
// that fails. Each command is tried up to five times, waiting a second for its
// acknowledgement with the event loop running, so the other readers' swipes
// are handled meanwhile.
class OfflineUpload
{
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

    // Why these members cannot be uploaded at all; empty when they can.
    static QString refusal(const QList<OfflineMember> &members);

    // Refuses before anything is sent when refusal() says so.
    Result run(const QList<OfflineMember> &members, int delaySeconds);

    // Waits up to a second for an acknowledgement that arrives after the last
    // command to reader; its result, or false when none came.
    static bool AwaitAck(TRfidReader &reader);

private:
    bool checkReader(TRfidReader &reader);
    bool uploadTo(TRfidReader &reader, const QList<OfflineMember> &members, int delaySeconds);
    template <class Send>
    bool withRetries(TRfidReader &reader, Send send);

    void begin(const QString &caption, int maximum);
    void stepIt();
    void end();

    ReaderArray &m_readers;
    UploadProgress *m_progress;
    bool m_progressOpen = false;
};
