/*
 * Writes the offline access table into each enabled ZT reader in turn, while run() spins a local
 * event loop that only finish() quits. nextReader() picks the next port, and send() issues the
 * current step's command and starts the one-second acknowledgement timer. A reply goes through
 * replied() to succeeded(), which moves to the next step; a timeout goes through retryOrFail(),
 * which resends until Tries attempts have been made. Each reader goes through Identify, Clear,
 * Delay, then one AddCard per member, and the first failure ends the whole run. The progress
 * helpers do nothing when no progress object was given.
 */
#include "offlineupload.h"

#include "accessrecord.h"
#include "readerarray.h"
#include "rfidreader.h"

#include "logcategories.h"

#include <QEventLoop>
#include <QStringList>

namespace {

// Joins the cards with ", ", each as its number, or as "number (name)" when it has a name; for
// example two cards give "12, 34 (name)".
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
    m_ackTimer.setSingleShot(true);
    m_ackTimer.setInterval(AckWaitMs);
    connect(&m_ackTimer, &QTimer::timeout, this, &OfflineUpload::retryOrFail);
}

OfflineUpload::~OfflineUpload() = default;

// The count limit is checked first, so an oversized list is refused without naming cards. After
// that every card that does not fit is collected, so one message names them all, with singular or
// plural wording chosen by how many there are.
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
    m_result = Result{};
    m_result.message = refusal(members);
    if (!m_result.message.isEmpty())
        return m_result;
    m_members = members;
    m_delaySeconds = delaySeconds;
    // Starts at 0 because nextReader() increments before testing, so the first port it looks at is
    // 1.
    m_port = 0;
    QEventLoop loop;
    m_loop = &loop;
    nextReader();
    // The steps run from the reader's replies and the timer; a run that
    // needed no reader has finished already.
    if (m_loop)
        loop.exec();
    // Clears the pointer to the loop on this stack frame before it goes out of scope.
    m_loop = nullptr;
    if (m_result.ok)
        qCInfo(lcReader) << "offline access table of" << m_members.size() << "card(s) uploaded";
    else
        qCWarning(lcReader).noquote() << "offline access table not uploaded:" << m_result.message;
    return m_result;
}

void OfflineUpload::nextReader()
{
    // Drops the previous reader's responded connection so its late replies cannot drive the steps
    // of the next reader.
    disconnect(m_replies);
    for (++m_port; m_port <= 8; ++m_port) {
        TRfidReader *reader = m_readers.reader(m_port);
        if (reader && reader->Model != 0 && reader->Enable)
            break;
    }
    // Running past port 8 means every eligible reader was written; this includes the case where
    // none was eligible, which also counts as success.
    if (m_port > 8) {
        m_result.ok = true;
        m_result.message = QStringLiteral("Access table uploaded successfully.");
        finish();
        return;
    }
    m_reader = m_readers.reader(m_port);
    m_portName = m_reader->Port();
    m_replies = connect(m_reader.data(), &TRfidReader::responded, this, &OfflineUpload::replied);
    // The identify window has one step per try; send() advances it on each Identify attempt.
    begin(QStringLiteral("Check ZT reader on ") + m_portName, Tries);
    m_step = Step::Identify;
    m_attempt = 0;
    send();
}

void OfflineUpload::send()
{
    // The reader object may have been destroyed, which empties the QPointer; this fails the run at
    // once.
    if (!m_reader) {
        fail();
        return;
    }
    // Counted before the command goes out, so retryOrFail() compares the tries already made
    // against Tries.
    ++m_attempt;
    switch (m_step) {
    case Step::Identify:
        m_reader->QueryModel();
        stepIt();
        break;
    case Step::Clear:
        m_reader->ClearAccessTable();
        break;
    case Step::Delay:
        m_reader->SetOfflineDelay(m_delaySeconds);
        break;
    case Step::AddCard:
        m_reader->AddAccessCard(int(m_members.at(m_card).cardNo));
        break;
    }
    // Single shot and restarted on every try; when it runs out, retryOrFail() is called.
    m_ackTimer.start();
}

// A late acknowledgement of an earlier try satisfies the wait of the next one:
// the byte does not say what it answers.
void OfflineUpload::replied()
{
    if (!m_ackTimer.isActive())
        return; // no command waits: the next one starts afresh
    m_ackTimer.stop();
    succeeded();
}

void OfflineUpload::retryOrFail()
{
    // With Tries = 5, the fifth timeout fails the run; a reader that has vanished fails it at
    // once.
    if (m_attempt < Tries && m_reader)
        send();
    else
        fail();
}

void OfflineUpload::succeeded()
{
    // Each command gets its own Tries attempts.
    m_attempt = 0;
    switch (m_step) {
    case Step::Identify:
        end();
        // Checks the model string the reader reported in answer to QueryModel.
        if (!m_reader || m_reader->ModelString != QLatin1String("ZT042")) {
            fail();
            return;
        }
        m_step = Step::Clear;
        send();
        return;
    case Step::Clear:
        m_step = Step::Delay;
        send();
        return;
    case Step::Delay:
        // Opens the upload window with one step per member and falls through to the count check
        // below, so an empty member list moves on to the next reader without any AddCard.
        begin(QStringLiteral("Uploading access table to ") + m_portName, int(m_members.size()));
        m_card = 0;
        m_step = Step::AddCard;
        break;
    case Step::AddCard:
        stepIt();
        ++m_card;
        break;
    }
    // With 3 members, the third acknowledgement raises m_card to 3, which closes the window and
    // moves on.
    if (m_card < m_members.size()) {
        send();
        return;
    }
    end();
    nextReader();
}

void OfflineUpload::fail()
{
    m_ackTimer.stop();
    end();
    m_result.ok = false;
    m_result.port = m_port;
    // A failure during Identify means the reader did not answer as a ZT reader; a failure at any
    // later step means the upload itself failed.
    m_result.message = m_step == Step::Identify
        ? QStringLiteral("It is not a ZT series reader on ") + m_portName + QLatin1Char('.')
        : QStringLiteral("Cannot upload access table to ") + m_portName + QLatin1Char('.');
    finish();
}

void OfflineUpload::finish()
{
    // Drops the connection and the reader so that stray replies after the run do nothing; quitting
    // the loop returns control to run().
    disconnect(m_replies);
    m_reader = nullptr;
    if (m_loop) {
        m_loop->quit();
        m_loop = nullptr;
    }
}

void OfflineUpload::begin(const QString &caption, int maximum)
{
    if (!m_progress)
        return;
    // Closes any window still open, so only one phase window exists at a time.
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
        // The flag is cleared before end() is called.
        m_progressOpen = false;
        m_progress->end();
    }
}
