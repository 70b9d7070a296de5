/*
 * Test-controlled feed state lives under one mutex and condition variable. setStepped(), release()
 * and unplug() notify a next() that is waiting. start() records the opened size and count. next()
 * waits until a frame is due at 1/fps intervals, a released credit exists in stepped mode, or the
 * feed is unplugged. It then draws the pattern outside the lock and delivers it. The catalog keeps
 * named entries whose feeds are shared with the test through the pointer add() returns.
 */
#include "generatedframes.h"

#include <thread>

GeneratedFeed::GeneratedFeed(QSize size, int bytesPerPixel)
    : m_size(size)
    , m_bytesPerPixel(bytesPerPixel)
{
}

void GeneratedFeed::setStepped(bool stepped)
{
    std::lock_guard lock(m_mutex);
    m_stepped = stepped;
    m_changed.notify_all();
}

void GeneratedFeed::release(int n)
{
    std::lock_guard lock(m_mutex);
    m_credits += n;
    m_changed.notify_all();
}

void GeneratedFeed::setLengthError(int bytes)
{
    std::lock_guard lock(m_mutex);
    // Nothing is woken: the new length applies from the next frame built.
    m_lengthError = bytes;
}

void GeneratedFeed::unplug()
{
    std::lock_guard lock(m_mutex);
    m_unplugged = true;
    m_changed.notify_all();
}

QSize GeneratedFeed::openedSize() const
{
    std::lock_guard lock(m_mutex);
    return m_openedSize;
}

int GeneratedFeed::framesDelivered() const
{
    std::lock_guard lock(m_mutex);
    return m_delivered;
}

int GeneratedFeed::openCount() const
{
    std::lock_guard lock(m_mutex);
    return m_opened;
}

GeneratedFrameSource::GeneratedFrameSource(std::shared_ptr<GeneratedFeed> feed)
    : m_feed(std::move(feed))
{
}

bool GeneratedFrameSource::start(const VideoFormat &requested)
{
    std::lock_guard lock(m_feed->m_mutex);
    if (m_feed->m_unplugged) {
        m_error = QStringLiteral("No such device");
        return false;
    }
    // A feed without a size of its own follows the requested size.
    m_size = m_feed->m_size.isEmpty() ? requested.size : m_feed->m_size;
    m_fps = requested.fps > 0 ? requested.fps : 15;
    m_feed->m_openedSize = m_size;
    ++m_feed->m_opened;
    // The first frame is due at once.
    m_due = std::chrono::steady_clock::now();
    return true;
}

FrameSource::Next GeneratedFrameSource::next(const Deliver &deliver, int timeoutMs)
{
    GeneratedFeed &feed = *m_feed;
    int length = 0;
    {
        std::unique_lock lock(feed.m_mutex);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        // Unplugging wins over both modes; stepped mode waits for credits, the timed mode for the
        // due time.
        const auto ready = [&] {
            if (feed.m_unplugged)
                return true;
            if (feed.m_stepped)
                return feed.m_credits > 0;
            return std::chrono::steady_clock::now() >= m_due;
        };
        while (!ready()) {
            // In stepped mode only release() or unplug() can make it ready, so it sleeps up to the
            // deadline; notified or spurious wakeups loop back and check again.
            const auto wakeAt = feed.m_stepped ? deadline : std::min(deadline, m_due);
            if (feed.m_changed.wait_until(lock, wakeAt) == std::cv_status::timeout && std::chrono::steady_clock::now() >= deadline
                && !ready())
                return Next::Timeout;
        }
        if (feed.m_unplugged) {
            m_error = QStringLiteral("No such device");
            return Next::Lost;
        }
        if (feed.m_stepped)
            --feed.m_credits;
        // The period adds to the old due time rather than to now, so late calls catch up frame by
        // frame; 15 fps gives 66666 µs.
        m_due += std::chrono::microseconds(1'000'000 / m_fps);
        // 160×120×3 is 57600 bytes; a length error of -100 gives 57500.
        length = m_size.width() * m_size.height() * feed.m_bytesPerPixel + feed.m_lengthError;
        ++feed.m_delivered;
    }
    // A pattern that moves with every frame: diagonal stripes over a gradient.
    m_frame.fill('\0', qMax(length, 0));
    const int bpp = feed.m_bytesPerPixel;
    uchar *p = reinterpret_cast<uchar *>(m_frame.data());
    // The pattern stops at the shorter of buffer and picture; bytes past the picture stay zero.
    const qsizetype whole = qMin(qsizetype(m_size.width()) * m_size.height() * bpp, m_frame.size());
    qsizetype i = 0;
    for (int y = 0; y < m_size.height() && i < whole; ++y) {
        for (int x = 0; x < m_size.width() && i < whole; ++x) {
            // Stripes 8 pixels wide shift one pixel per frame; elsewhere a gradient runs 0 to 255
            // across the width, and qMax guards a width of 1.
            const uchar v = ((x + y + int(m_sequence)) / 8 % 2) ? 200 : uchar(x * 255 / qMax(1, m_size.width() - 1));
            for (int b = 0; b < bpp && i < whole; ++b)
                p[i++] = v;
        }
    }
    ++m_sequence;
    // The buffer is a member reused by the next call, so it is valid only during deliver.
    deliver(p, m_frame.size());
    return Next::Frame;
}

std::shared_ptr<GeneratedFeed> GeneratedDeviceCatalog::add(const QString &name, QSize size, int bytesPerPixel)
{
    auto feed = std::make_shared<GeneratedFeed>(size, bytesPerPixel);
    m_entries.append(Entry{name, feed});
    return feed;
}

void GeneratedDeviceCatalog::remove(const QString &name)
{
    // Every entry of that name goes; open sources keep their feed alive through the shared
    // pointer.
    m_entries.removeIf([&name](const Entry &e) { return e.name == name; });
}

QList<CaptureDeviceInfo> GeneratedDeviceCatalog::enumerate()
{
    QList<CaptureDeviceInfo> list;
    for (const Entry &e : std::as_const(m_entries))
        list.append({e.name, QStringLiteral("generated:") + e.name});
    return list;
}

std::unique_ptr<FrameSource> GeneratedDeviceCatalog::open(const CaptureDeviceInfo &device)
{
    for (const Entry &e : std::as_const(m_entries)) {
        // The first entry of that name wins, and the source shares its feed.
        if (e.name == device.name)
            return std::make_unique<GeneratedFrameSource>(e.feed);
    }
    return nullptr;
}

QList<DevicePixelFormat> GeneratedDeviceCatalog::formats(const CaptureDeviceInfo &)
{
    return {DevicePixelFormat{QStringLiteral("RGB3"), {{QSize(160, 120), {15, 30}}, {QSize(640, 480), {15, 30}}}}};
}

QList<DeviceControl> GeneratedDeviceCatalog::controls(const CaptureDeviceInfo &device)
{
    for (const Entry &e : std::as_const(m_entries)) {
        if (e.name == device.name) {
            DeviceControl c;
            c.id = 1;
            c.name = QStringLiteral("Brightness");
            c.maximum = 255;
            c.defaultValue = 128;
            c.value = e.brightness;
            return {c};
        }
    }
    return {};
}

bool GeneratedDeviceCatalog::setControl(const CaptureDeviceInfo &device, quint32 id, int value, QString *error)
{
    for (Entry &e : m_entries) {
        // Only id 1 exists; values are clamped, so 300 stores 255.
        if (e.name == device.name && id == 1) {
            e.brightness = qBound(0, value, 255);
            return true;
        }
    }
    if (error)
        *error = QStringLiteral("No such setting");
    return false;
}
