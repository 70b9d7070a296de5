/*
 * Lists devices through the catalog, opens the selected one as a FrameSource and runs stream() on
 * a thread of its own, which pulls frames with next() and hands each to handleFrame(). On that
 * thread handleFrame() takes any armed still request under m_mutex and decodes the frame when a
 * still or a preview picture is wanted. It then writes the JPEG, publishes the picture and calls
 * the owner's callback. The GUI side arms stills with GrabStill() and takes pictures with
 * currentPicture(). A lost device is posted back as streamLost() with its stream number, so news
 * of a replaced stream is dropped.
 */
#include "capturesession.h"

#include "logcategories.h"

#include "stillwriter.h"

namespace {

// The streaming thread looks at its stop mark at least this often.
constexpr int kFrameWaitMs = 100;

QString Hex(int code)
{
    // The uint cast prints a negative code as its two's-complement hex instead of with a minus
    // sign; 255 gives "ff".
    return QString::number(uint(code), 16);
}

} // namespace

CaptureSession::CaptureSession(std::unique_ptr<DeviceCatalog> catalog, QObject *parent)
    : QObject(parent)
    , m_catalog(std::move(catalog))
{
    m_format.size = QSize(160, 120);
}

CaptureSession::~CaptureSession()
{
    // The owner may be half destroyed already: nothing is signalled from here.
    blockSignals(true);
    // halt() joins the streaming thread before any member goes away, since stream() and
    // handleFrame() use this object.
    halt();
}

QString CaptureSession::captureFilterMessage(int code)
{
    return QStringLiteral("Error %1.").arg(Hex(code)) + QLatin1Char('\n')
        + QStringLiteral("Can't create video capture filter - propably you havn't video capture device!");
}

void CaptureSession::setCatalog(std::unique_ptr<DeviceCatalog> catalog)
{
    // The running source came from the old catalog, so it goes first; clearing m_enumerated makes
    // the next name query enumerate through the new catalog.
    stopPreview();
    m_device.reset();
    m_options.clear();
    m_devices.clear();
    m_enumerated = false;
    m_catalog = std::move(catalog);
}

bool CaptureSession::InitDevices()
{
    m_devices = m_catalog->enumerate();
    m_enumerated = true;
    return !m_devices.isEmpty();
}

QStringList CaptureSession::VideoDeviceNames(bool refresh)
{
    // An empty list is enumerated again on each call, so a webcam plugged in later appears without
    // a refresh.
    if (refresh || !m_enumerated || m_devices.isEmpty())
        InitDevices();
    QStringList names;
    for (const CaptureDeviceInfo &d : std::as_const(m_devices))
        names << d.name;
    return names;
}

void CaptureSession::SetVideoFormat(int width, int height, int fps, int bits)
{
    if (width > 0)
        m_format.size.setWidth(width);
    if (height > 0)
        m_format.size.setHeight(height);
    // A non-positive rate falls back to 15 and any other depth to 24 (12 becomes 24); a
    // non-positive width or height keeps the previous one.
    m_format.fps = fps > 0 ? fps : 15;
    m_format.bits = (bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 32) ? bits : 24;
}

void CaptureSession::SelectDevices(const QString &videoName, const QString & /*audioName*/)
{
    // Even the same name tears the preview down and starts it again; OnChangeDevice() follows in
    // every case, failures included.
    stopPreview();
    m_device.reset();
    m_options.clear();
    if (!videoName.isEmpty()) {
        if (!m_enumerated)
            InitDevices();
        for (const CaptureDeviceInfo &d : std::as_const(m_devices)) {
            if (d.name == videoName) {
                m_device = d;
                break;
            }
        }
        if (!m_device)
            Q_EMIT failed(captureFilterMessage(0));
    }
    if (m_device) {
        startPreview();
        m_options = optionsOf(*m_device);
    }
    Q_EMIT OnChangeDevice();
}

QStringList CaptureSession::optionsOf(const CaptureDeviceInfo &device)
{
    QStringList names;
    if (!m_catalog->formats(device).isEmpty())
        names << QStringLiteral("Video Format");
    if (!m_catalog->controls(device).isEmpty())
        names << QStringLiteral("Video Source");
    return names;
}

void CaptureSession::startPreview()
{
    // A second call while previewing does nothing.
    if (m_previewing || !m_device)
        return;
    m_source = m_catalog->open(*m_device);
    if (!m_source) {
        Q_EMIT failed(captureFilterMessage(0));
        return;
    }
    Q_EMIT OnVideoFormatChange();
    if (!m_source->start(m_format)) {
        QString message = QStringLiteral("Error %1: Cannot run preview graph!").arg(Hex(m_source->errorCode()));
        if (!m_source->errorString().isEmpty())
            message += QLatin1Char('\n') + m_source->errorString();
        // Dropping the source keeps m_source null whenever no preview runs.
        m_source.reset();
        Q_EMIT failed(message);
        return;
    }
    // These are set before the thread starts because it reads them without a lock; each stream
    // gets a fresh number.
    m_frameSize = m_source->frameSize();
    m_frameNumber = 0;
    m_stop = false;
    m_pictureQueued = false;
    m_thread = std::thread(&CaptureSession::stream, this, ++m_streamNumber);
    m_previewing = true;
    Q_EMIT OnStartPreview();
}

void CaptureSession::halt()
{
    // stream() checks this at least every kFrameWaitMs, so the join waits about 100 ms plus one
    // frame's handling.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    // The source stops only after the join, so next() is no longer running on it.
    if (m_source) {
        m_source->stop();
        m_source.reset();
    }
    std::lock_guard lock(m_mutex);
    // A still armed for this stream does not carry over to the next, and currentPicture() returns
    // null from now on.
    m_stillPending = false;
    m_picture = QImage();
}

void CaptureSession::stopPreview()
{
    if (!m_previewing)
        return;
    halt();
    m_previewing = false;
    Q_EMIT OnStopPreview();
}

void CaptureSession::stream(quint64 streamNumber)
{
    const FrameSource::Deliver deliver = [this](const uchar *data, qsizetype length) { handleFrame(data, length); };
    while (!m_stop) {
        // Timeout just loops to check m_stop again; Lost posts the reason to the object's own
        // thread and ends the thread.
        if (m_source->next(deliver, kFrameWaitMs) == FrameSource::Next::Lost) {
            const QString reason = m_source->errorString();
            QMetaObject::invokeMethod(
                this, [this, streamNumber, reason] { streamLost(streamNumber, reason); }, Qt::QueuedConnection);
            return;
        }
    }
}

void CaptureSession::streamLost(quint64 streamNumber, const QString &reason)
{
    // If stream 3 is lost after the operator already switched to stream 4, the numbers differ and
    // the report is ignored.
    if (!m_previewing || streamNumber != m_streamNumber)
        return;
    stopPreview();
    Q_EMIT deviceLost(reason);
}

void CaptureSession::handleFrame(const uchar *data, qsizetype length)
{
    const quint64 number = ++m_frameNumber;
    QString path;
    int quality = 100;
    quint64 request = 0;
    bool carriesStill = false;
    {
        std::lock_guard lock(m_mutex);
        if (m_stillPending) {
            carriesStill = true;
            m_stillPending = false;
            path = m_stillFileName.isEmpty() ? QStringLiteral("capture.jpg") : m_stillFileName;
            quality = m_stillQuality;
            request = m_stillRequest;
        }
    }
    // The preview only converts a frame when the last picture has been taken,
    // so a busy window costs the stream nothing.
    const bool wantPicture = !m_pictureQueued;
    QImage picture;
    if (carriesStill || wantPicture)
        picture = FrameImage(data, length, m_frameSize);
    bool written = false;
    if (carriesStill) {
        QString error;
        // The file is written outside the lock, so GrabStill() and the other GUI calls never wait
        // on the disk.
        written = !picture.isNull() && WriteJpegFile(path, picture, quality, &error);
        if (!written)
            qCWarning(lcCamera) << "snapshot" << path << "not written:"
                                << (picture.isNull() ? QStringLiteral("the frame does not decode") : error);
    }

    FrameCallback callback;
    bool answered = false;
    {
        std::lock_guard lock(m_mutex);
        // A newer request armed while this file was written waits for its own frame.
        answered = carriesStill && request == m_stillRequest;
        // The callback is copied under the lock and called outside it, so setFrameCallback() may
        // replace it meanwhile.
        callback = m_callback;
        if (wantPicture && !picture.isNull())
            m_picture = picture;
    }
    // exchange() lets only one pictureChanged() out until currentPicture() resets the mark.
    if (wantPicture && !picture.isNull() && !m_pictureQueued.exchange(true))
        Q_EMIT pictureChanged();
    if (callback)
        callback(CapturedFrame{number, data, length, answered});
    if (answered && written)
        Q_EMIT stillWritten(path);
}

void CaptureSession::setFrameCallback(FrameCallback callback)
{
    std::lock_guard lock(m_mutex);
    m_callback = std::move(callback);
}

QImage CaptureSession::currentPicture() const
{
    std::lock_guard lock(m_mutex);
    // Taking the picture clears the mark, so the next frame is converted and signalled again.
    m_pictureQueued.store(false);
    return m_picture;
}

void CaptureSession::SetStillFileName(const QString &path)
{
    std::lock_guard lock(m_mutex);
    m_stillFileName = path;
}

QString CaptureSession::StillFileName() const
{
    std::lock_guard lock(m_mutex);
    return m_stillFileName;
}

void CaptureSession::CancelStill(const QString &path)
{
    std::lock_guard lock(m_mutex);
    // A newer request has its own name and stays armed.
    if (m_stillPending && m_stillFileName == path)
        m_stillPending = false;
}

void CaptureSession::GrabStill(int quality)
{
    if (!m_previewing)
        return;
    std::lock_guard lock(m_mutex);
    m_stillPending = true;
    // A quality above 100 keeps the previous one.
    if (quality <= 100)
        m_stillQuality = quality;
    // handleFrame() compares this number after writing to tell whether a newer request came in
    // meanwhile.
    ++m_stillRequest;
}
