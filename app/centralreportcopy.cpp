/*
 * Creates a temporary folder, then on a worker thread opens a central session under a connection
 * name of its own and copies the history into that folder, while the calling thread runs a local
 * event loop. The local data source is opened on the folder, and the contents are stored, only
 * when a copy came back. Each failure returns nullptr with the reason in error.
 */
#include "centralreportcopy.h"

#include "centralsession.h"
#include "conninfo.h"
#include "logcategories.h"

#include <QEventLoop>
#include <QThread>

namespace {

// A copy of years of history takes a while; a server that stops answering
// altogether is cut after this.
constexpr int CopyLimitMs = 10 * 60 * 1000;

} // namespace

// m_dir is declared before m_ds, so the temporary folder already exists when its path is handed to
// m_ds.
CentralReportCopy::CentralReportCopy() : m_ds(m_dir.path())
{
}

QString CentralReportCopy::completeness() const
{
    QStringList lines;
    for (const StationCompleteness &s : m_contents.stations)
        lines << s.describe();
    return lines.join(QLatin1Char('\n'));
}

std::unique_ptr<CentralReportCopy> CentralReportCopy::make(const QString &blankFolder, QString *error)
{
    std::unique_ptr<CentralReportCopy> copy(new CentralReportCopy());
    if (!copy->m_dir.isValid()) {
        *error = QStringLiteral("cannot make a temporary folder: ") + copy->m_dir.errorString();
        return nullptr;
    }
    const QString folder = copy->m_dir.path();
    std::optional<CentralHistoryCopy> contents;
    QString reason;
    QThread *worker = QThread::create([&] {
        CentralSession session(CentralConnInfo::fromSettings(),
                               QStringLiteral("central-report-%1").arg(quintptr(QThread::currentThread()), 0, 16),
                               CopyLimitMs);
        if (!session.open(&reason))
            return;
        CentralHistory history(session.db(), {});
        session.guarded([&] { return (contents = history.copyInto(blankFolder, folder)).has_value(); }, &reason);
        // When nothing came back and the session gave no reason, the history's own error text is
        // used.
        if (!contents && reason.isEmpty())
            reason = history.errorString();
        session.close();
    });
    QEventLoop wait;
    QObject::connect(worker, &QThread::finished, &wait, &QEventLoop::quit);
    worker->start();
    // The doors and the window go on while the copy is made.
    wait.exec();
    worker->wait();
    delete worker;
    if (!contents) {
        *error = reason;
        qCWarning(lcCentral).noquote() << "central history not copied for a report:" << reason;
        return nullptr;
    }
    if (const Status st = copy->m_ds.open(); !st) {
        *error = st.errorString();
        return nullptr;
    }
    copy->m_contents = *contents;
    qCInfo(lcCentral).noquote() << "central history copied for a report:" << contents->swipes << "swipe(s),"
                                << contents->cards << "card(s)";
    return copy;
}
