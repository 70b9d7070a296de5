/*
 * Streams frames from one V4L2 node through libv4l2 using memory-mapped buffers. start opens the
 * node, asks for RGB24 at the requested size, sets the rate, maps and queues the buffers and turns
 * streaming on. Any failure in start records the error and undoes everything through stop. next
 * waits for a filled buffer, packs any padded rows, hands the frame to the caller and queues the
 * buffer back. stop, which the destructor also calls, turns streaming off, unmaps the buffers and
 * closes the node, and does nothing when nothing is open.
 */
#include "v4l2framesource.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>

#include <libv4l2.h>
#include <linux/videodev2.h>

namespace {

// Enough buffers that the driver keeps filling while one frame is encoded.
constexpr unsigned kBufferCount = 4;

// A descriptor holding only type, memory kind and index, used for QUERYBUF, QBUF and DQBUF, which
// fills in the rest.
v4l2_buffer MappedBuffer(unsigned index)
{
    v4l2_buffer buf{};
    buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buf.memory = V4L2_MEMORY_MMAP;
    buf.index = index;
    return buf;
}

} // namespace

V4l2FrameSource::V4l2FrameSource(QString devicePath)
    : m_path(std::move(devicePath))
{
}

V4l2FrameSource::~V4l2FrameSource()
{
    stop();
}

// Records the error and tears the stream down, so start leaves nothing half open.
bool V4l2FrameSource::fail(const QString &what, int code)
{
    m_errno = code;
    m_error = what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(code));
    stop();
    return false;
}

// Unlike fail, this leaves the stream as it is; the caller decides whether to stop.
FrameSource::Next V4l2FrameSource::lost(int code)
{
    m_errno = code;
    m_error = QString::fromLocal8Bit(std::strerror(code));
    return Next::Lost;
}

int V4l2FrameSource::control(unsigned long request, void *arg)
{
    int r;
    do {
        r = v4l2_ioctl(m_fd, request, arg);
    } while (r == -1 && errno == EINTR);
    return r;
}

bool V4l2FrameSource::start(const VideoFormat &requested)
{
    // Stopping first lets start be called again to restart in a new format.
    stop();
    m_error.clear();
    m_errno = 0;
    m_fd = v4l2_open(m_path.toLocal8Bit().constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0)
        return fail(m_path, errno);

    v4l2_format fmt{};
    fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    fmt.fmt.pix.width = unsigned(requested.size.width());
    fmt.fmt.pix.height = unsigned(requested.size.height());
    // libv4l2 converts to RGB24 whatever the device sends natively.
    fmt.fmt.pix.pixelformat = V4L2_PIX_FMT_RGB24;
    fmt.fmt.pix.field = V4L2_FIELD_ANY;
    if (control(VIDIOC_S_FMT, &fmt) < 0)
        return fail(QStringLiteral("VIDIOC_S_FMT"), errno);
    // The driver may change the format it was asked for; anything other than RGB24 of non-zero
    // size is refused.
    if (fmt.fmt.pix.pixelformat != V4L2_PIX_FMT_RGB24 || fmt.fmt.pix.width == 0 || fmt.fmt.pix.height == 0)
        return fail(QStringLiteral("The device gives no RGB picture"), EINVAL);
    m_size = QSize(int(fmt.fmt.pix.width), int(fmt.fmt.pix.height));
    // Example: at width 640 a packed row takes 1920 bytes. A driver reporting 2048 bytes per line
    // gives a stride of 2048, and one reporting 0 gives 1920.
    m_stride = qMax(int(fmt.fmt.pix.bytesperline), m_size.width() * 3);

    // The frame rate is a wish: a device that cannot set it runs at its own.
    v4l2_streamparm parm{};
    parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    parm.parm.capture.timeperframe.numerator = 1;
    // A non-positive fps asks for 15; the result of VIDIOC_S_PARM is ignored.
    parm.parm.capture.timeperframe.denominator = unsigned(requested.fps > 0 ? requested.fps : 15);
    control(VIDIOC_S_PARM, &parm);

    v4l2_requestbuffers req{};
    req.count = kBufferCount;
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    if (control(VIDIOC_REQBUFS, &req) < 0)
        return fail(QStringLiteral("VIDIOC_REQBUFS"), errno);
    // The driver may grant fewer buffers than asked for; at least two are needed.
    if (req.count < 2)
        return fail(QStringLiteral("Too few capture buffers"), ENOMEM);
    for (unsigned i = 0; i < req.count; ++i) {
        v4l2_buffer buf = MappedBuffer(i);
        if (control(VIDIOC_QUERYBUF, &buf) < 0)
            return fail(QStringLiteral("VIDIOC_QUERYBUF"), errno);
        void *start = v4l2_mmap(nullptr, buf.length, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, buf.m.offset);
        if (start == MAP_FAILED)
            return fail(QStringLiteral("mmap"), errno);
        // Buffers are appended in index order, so m_buffers[i] is the driver's buffer i.
        m_buffers.push_back(Buffer{start, buf.length});
    }
    for (unsigned i = 0; i < m_buffers.size(); ++i) {
        v4l2_buffer buf = MappedBuffer(i);
        if (control(VIDIOC_QBUF, &buf) < 0)
            return fail(QStringLiteral("VIDIOC_QBUF"), errno);
    }
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (control(VIDIOC_STREAMON, &type) < 0)
        return fail(QStringLiteral("VIDIOC_STREAMON"), errno);
    m_streaming = true;
    return true;
}

FrameSource::Next V4l2FrameSource::next(const Deliver &deliver, int timeoutMs)
{
    if (m_fd < 0)
        return Next::Lost;
    pollfd p{m_fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, timeoutMs);
    if (ready < 0) {
        // An interrupted poll counts as a timeout, so the caller simply calls again.
        return errno == EINTR ? Next::Timeout : lost(errno);
    }
    if (ready == 0)
        return Next::Timeout;

    v4l2_buffer buf = MappedBuffer(0);
    if (control(VIDIOC_DQBUF, &buf) < 0) {
        if (errno == EAGAIN)
            return Next::Timeout;
        // ENODEV once the webcam is unplugged; nothing else comes back either.
        return lost(errno);
    }
    // A buffer that is out of range or flagged with an error is not delivered, but it is still
    // queued back and the call still reports a frame.
    if (buf.index < m_buffers.size() && !(buf.flags & V4L2_BUF_FLAG_ERROR)) {
        const auto *data = static_cast<const uchar *>(m_buffers[buf.index].start);
        qsizetype length = qsizetype(qMin<size_t>(buf.bytesused, m_buffers[buf.index].length));
        const int row = m_size.width() * 3;
        // Rows padded by the driver are packed so a frame is width x height x 3.
        if (m_stride != row && length >= qsizetype(m_stride) * m_size.height()) {
            m_packed.resize(size_t(row) * size_t(m_size.height()));
            for (int y = 0; y < m_size.height(); ++y)
                std::memcpy(m_packed.data() + size_t(y) * size_t(row), data + size_t(y) * size_t(m_stride), size_t(row));
            data = m_packed.data();
            length = qsizetype(m_packed.size());
        }
        // The data is valid only during `deliver`: the buffer goes back to the driver right after,
        // and m_packed is reused for the next frame.
        deliver(data, length);
    }
    if (control(VIDIOC_QBUF, &buf) < 0)
        return lost(errno);
    return Next::Frame;
}

// Safe to call repeatedly; after it, next reports Lost until start succeeds again.
void V4l2FrameSource::stop()
{
    if (m_fd < 0)
        return;
    if (m_streaming) {
        v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        control(VIDIOC_STREAMOFF, &type);
        m_streaming = false;
    }
    for (const Buffer &b : m_buffers)
        v4l2_munmap(b.start, b.length);
    m_buffers.clear();
    v4l2_close(m_fd);
    m_fd = -1;
}
