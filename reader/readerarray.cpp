#include "readerarray.h"

#include "rfidreader.h"

#include <QFile>

#include <cerrno>
#include <sys/stat.h>

namespace {

// What the operator needs to hear about a port that would not open.
QString operatorReason(const SerialError &error, const QString &device)
{
    switch (error.osError) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return QStringLiteral("%1: no such device").arg(device);
    case EACCES:
    case EPERM:
        return QStringLiteral("%1: permission denied (the user must be in the dialout group)").arg(device);
    case EBUSY:
        return QStringLiteral("%1: busy (another program has the port open)").arg(device);
    // What a USB adapter pulled out while open answers, on a read, a write or
    // a hang-up of the line.
    case EIO:
    case EPIPE:
    case ESHUTDOWN:
        return QStringLiteral("%1: the device went away (unplugged?)").arg(device);
    default:
        return QStringLiteral("%1: %2").arg(device, error.text());
    }
}

} // namespace

ReaderArray::ReaderArray(QObject *parent)
    : QObject(parent)
{
    for (int port = 1; port <= 8; ++port) {
        auto *r = new TRfidReader(this);
        r->PortNo = port;
        r->Desc = QStringLiteral("COM%1").arg(port);
        m_readers[port - 1] = r;
        connect(r, &TRfidReader::OnCardCode, this, &ReaderArray::cardRead);
        connect(r, &TRfidReader::OnBypass, this, &ReaderArray::bypassChanged);
        connect(r, &TRfidReader::OnPowerup, this, &ReaderArray::poweredUp);
        connect(r, &TCustomComPort::OnFailure, this,
                [this, port](const SerialError &error) { portLost(port, error); });
    }
    m_reopenTimer.setInterval(ReopenIntervalMs);
    connect(&m_reopenTimer, &QTimer::timeout, this, &ReaderArray::reopenLostPorts);
}

ReaderArray::~ReaderArray()
{
    CloseAllReaders();
}

TRfidReader *ReaderArray::reader(int port) const
{
    return IsPortNumber(port) ? m_readers[port - 1] : nullptr;
}

bool ReaderArray::LoadReaders(QSqlDatabase src)
{
    const QList<ReaderRow> rows = ReaderTable(src).all();
    if (rows.size() != 8)
        return false;
    for (int port = 1; port <= 8; ++port)
        applyRow(rows, port);
    return true;
}

void ReaderArray::ApplyReaderRow(QSqlDatabase src, int port)
{
    applyRow(ReaderTable(src).all(), port);
}

void ReaderArray::applyRow(const QList<ReaderRow> &rows, int port)
{
    TRfidReader *r = reader(port);
    if (!r)
        return;
    // A port without a row of its own keeps its driver as it was.
    const auto it = std::find_if(rows.begin(), rows.end(), [port](const ReaderRow &row) { return row.port == port; });
    if (it == rows.end())
        return;
    configure(*it);
    m_failures[port - 1].clear();
    m_lost[port - 1] = false;
    if (!r->Enable)
        return;
    if (!r->SetConnected(true)) {
        m_failures[port - 1] = operatorReason(r->LastError(), r->DevicePath());
        Q_EMIT portFailed(port, m_failures[port - 1]);
        // The row stays enabled and the device is looked for as a lost one is:
        // after a power cut a USB adapter may enumerate after the station starts.
        awaitDevice(port);
    }
}

void ReaderArray::awaitDevice(int port)
{
    m_lost[port - 1] = true;
    if (!m_reopenTimer.isActive())
        m_reopenTimer.start();
}

void ReaderArray::configure(const ReaderRow &row)
{
    TRfidReader *r = reader(row.port);
    m_rows[row.port - 1] = row;
    r->SetConnected(false);
    r->PortNo = row.port;
    r->Enable = row.enabled;
    r->Lock = row.outPort;
    r->Bypass = row.bypassPort;
    r->Mode = row.mode;
    r->Desc = row.desc;
    r->LockTime = row.lockTime;
    r->Model = row.model;
    r->Apb = row.antiPassback;
    r->Capture = row.capture;
    r->Motion = row.motion;
    r->SetDataBits(8);
    r->SetStopBits(SerialStopBits::One);
    r->SetParity(SerialParity::None);
    r->SetDevice(row.device);
    r->ApplyPortSettings();
}

std::optional<QList<int>> ReaderArray::reloadChanged(QSqlDatabase src)
{
    const QList<ReaderRow> rows = ReaderTable(src).all();
    if (rows.size() != 8)
        return std::nullopt;
    QList<int> changed;
    for (const ReaderRow &row : rows) {
        if (!IsPortNumber(row.port) || m_rows[row.port - 1] == row)
            continue;
        CloseReader(row.port);
        applyRow(rows, row.port);
        changed << row.port;
    }
    return changed;
}

void ReaderArray::CloseReader(int port)
{
    if (TRfidReader *r = reader(port)) {
        if (m_rows[port - 1])
            m_rows[port - 1]->enabled = false;
        r->Enable = false;
        m_lost[port - 1] = false;
        r->SetConnected(false);
    }
}

void ReaderArray::CloseAllReaders()
{
    for (int port = 1; port <= 8; ++port)
        CloseReader(port);
}

PortLabels ReaderArray::portLabels() const
{
    PortLabels labels;
    for (int port = 1; port <= 8; ++port)
        labels.setDescription(port, m_readers[port - 1]->Desc);
    return labels;
}

QString ReaderArray::failure(int port) const
{
    return IsPortNumber(port) ? m_failures[port - 1] : QString();
}

bool ReaderArray::awaitingDevice(int port) const
{
    return IsPortNumber(port) && m_lost[port - 1];
}

void ReaderArray::portLost(int port, const SerialError &error)
{
    TRfidReader *r = reader(port);
    m_failures[port - 1] = operatorReason(error, r->DevicePath());
    // A port that fails again while being reopened is still the same failure.
    if (!m_lost[port - 1])
        Q_EMIT portFailed(port, m_failures[port - 1]);
    // A USB adapter pulled out and plugged back in comes back by itself; the
    // row stays enabled meanwhile.
    if (r->Enable)
        awaitDevice(port);
}

void ReaderArray::reopenLostPorts()
{
    bool waiting = false;
    for (int port = 1; port <= 8; ++port) {
        if (!m_lost[port - 1])
            continue;
        TRfidReader *r = reader(port);
        if (!r->Enable || r->Connected()) {
            m_lost[port - 1] = false;
            continue;
        }
        // Only a device that exists is worth an open; a failed try is not news.
        struct stat info{};
        if (::stat(QFile::encodeName(r->DevicePath()).constData(), &info) != 0 || !r->SetConnected(true)
            || !r->Connected()) {
            waiting = true;
            continue;
        }
        m_lost[port - 1] = false;
        m_failures[port - 1].clear();
        Q_EMIT portRecovered(port);
    }
    if (!waiting)
        m_reopenTimer.stop();
}
