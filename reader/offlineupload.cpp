#include "offlineupload.h"

#include "accessrecord.h"
#include "readerarray.h"
#include "rfidreader.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QStringList>
#include <QTimer>

namespace {

// How often a wait looks at the driver's flag; small against the second it
// waits, large enough not to keep a core busy.
constexpr int AckPollMs = 5;

QString cardList(const QList<OfflineMember> &cards)
{
    QStringList names;
    for (const OfflineMember &m : cards)
        names << (m.name.isEmpty() ? QString::number(m.cardNo)
                                   : QStringLiteral("%1 (%2)").arg(QString::number(m.cardNo), m.name));
    return names.join(QStringLiteral(", "));
}

} // namespace

OfflineUpload::OfflineUpload(ReaderArray &readers, UploadProgress *progress)
    : m_readers(readers), m_progress(progress)
{
}

QString OfflineUpload::refusal(const QList<OfflineMember> &members)
{
    if (members.size() > MaxMembers)
        return QStringLiteral("ZT042 is limited to 42 offline records. Please remove some members and retry.");
    QList<OfflineMember> tooLarge;
    for (const OfflineMember &m : members) {
        if (!FitsAccessRecord(m.cardNo))
            tooLarge << m;
    }
    if (tooLarge.isEmpty())
        return QString();
    const bool one = tooLarge.size() == 1;
    return QStringLiteral("%1 %2 %3 not fit the access table of the ZT series readers, which holds card numbers "
                          "up to %4. Please remove %5 from the members and retry.")
        .arg(one ? QStringLiteral("Card") : QStringLiteral("Cards"), cardList(tooLarge),
             one ? QStringLiteral("does") : QStringLiteral("do"), QString::number(MaxAccessCard),
             one ? QStringLiteral("it") : QStringLiteral("them"));
}

OfflineUpload::Result OfflineUpload::run(const QList<OfflineMember> &members, int delaySeconds)
{
    Result result;
    result.message = refusal(members);
    if (!result.message.isEmpty())
        return result;
    for (int port = 1; port <= 8; ++port) {
        // The wait pumps events, so a driver could go away with its window.
        QPointer<TRfidReader> reader = m_readers.reader(port);
        if (!reader || reader->Model == 0 || !reader->Enable)
            continue;
        const QString portName = reader->Port();
        if (!checkReader(*reader) || !reader || reader->ModelString != QLatin1String("ZT042")) {
            result.port = port;
            result.message = QStringLiteral("It is not an ZT series reader on ") + portName + QLatin1Char('.');
            return result;
        }
        if (!uploadTo(*reader, members, delaySeconds)) {
            end();
            result.port = port;
            result.message = QStringLiteral("Cannot upload access table to ") + portName + QLatin1Char('.');
            return result;
        }
    }
    result.ok = true;
    result.message = QStringLiteral("Access table uploaded successfully.");
    return result;
}

bool OfflineUpload::AwaitAck(TRfidReader &reader)
{
    QPointer<TRfidReader> target(&reader);
    QElapsedTimer elapsed;
    elapsed.start();
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(AckPollMs);
    bool answered = false;
    const auto look = [&] {
        if (target && target->Responsed) {
            answered = target->ResultOK;
            loop.quit();
        } else if (!target || elapsed.elapsed() >= AckWaitMs) {
            loop.quit();
        }
    };
    QObject::connect(&poll, &QTimer::timeout, &loop, look);
    poll.start();
    loop.exec();
    return answered;
}

bool OfflineUpload::checkReader(TRfidReader &reader)
{
    QPointer<TRfidReader> guard(&reader);
    begin(QStringLiteral("Check ZT reader on ") + reader.Port(), Tries);
    bool identified = false;
    for (int attempt = 0; attempt < Tries && !identified && guard; ++attempt) {
        reader.QueryModel();
        stepIt();
        identified = AwaitAck(reader);
    }
    end();
    return identified;
}

// A late acknowledgement of an earlier try satisfies the wait of the next one:
// the byte does not say what it answers.
template <class Send>
bool OfflineUpload::withRetries(TRfidReader &reader, Send send)
{
    QPointer<TRfidReader> guard(&reader);
    bool acknowledged = false;
    for (int attempt = 0; attempt < Tries && !acknowledged && guard; ++attempt) {
        send();
        acknowledged = AwaitAck(reader);
    }
    return acknowledged;
}

bool OfflineUpload::uploadTo(TRfidReader &reader, const QList<OfflineMember> &members, int delaySeconds)
{
    if (!withRetries(reader, [&] { reader.ClearAccessTable(); })
        || !withRetries(reader, [&] { reader.SetOfflineDelay(delaySeconds); }))
        return false;
    begin(QStringLiteral("Uploading access table to ") + reader.Port(), int(members.size()));
    for (const OfflineMember &m : members) {
        QCoreApplication::processEvents();
        if (!withRetries(reader, [&] { reader.AddAccessCard(int(m.cardNo)); }))
            return false;
        stepIt();
    }
    end();
    return true;
}

void OfflineUpload::begin(const QString &caption, int maximum)
{
    if (!m_progress)
        return;
    end();
    m_progress->begin(caption, maximum);
    m_progressOpen = true;
}

void OfflineUpload::stepIt()
{
    if (m_progress && m_progressOpen)
        m_progress->stepIt();
}

void OfflineUpload::end()
{
    if (m_progress && m_progressOpen) {
        m_progressOpen = false;
        m_progress->end();
    }
}
