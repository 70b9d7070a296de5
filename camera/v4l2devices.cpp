// The capture devices of this machine: /dev/video* nodes that can stream video.
#include "devicecatalog.h"
#include "v4l2framesource.h"

#include <QCollator>
#include <QDir>
#include <QHash>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <libv4l2.h>
#include <linux/videodev2.h>

// Returns one display name per device, in input order, which enumerate relies on to pair names
// with devices. Example: two "USB Camera" cards on buses usb-1 and usb-2 give "USB Camera (usb-1)"
// and "USB Camera (usb-2)". If they also share bus info, or the bus is empty, the node path is
// added instead, as in "USB Camera (/dev/video2)".
QStringList DistinctDeviceNames(const QList<DeviceIdentity> &devices)
{
    QHash<QString, int> byCard;
    QHash<QString, int> byCardAndBus;
    for (const DeviceIdentity &d : devices) {
        ++byCard[d.card];
        // Card and bus are joined with a newline to form a single key for the pair.
        ++byCardAndBus[d.card + QLatin1Char('\n') + d.bus];
    }
    QStringList names;
    for (const DeviceIdentity &d : devices) {
        if (byCard.value(d.card) == 1)
            names << d.card;
        else if (byCardAndBus.value(d.card + QLatin1Char('\n') + d.bus) == 1 && !d.bus.isEmpty())
            names << d.card + QStringLiteral(" (") + d.bus + QLatin1Char(')');
        else
            names << d.card + QStringLiteral(" (") + d.path + QLatin1Char(')');
    }
    return names;
}

namespace {

// V4L2 text fields may fill their whole array without a terminator, so strnlen stops at the field
// size.
QString Text(const __u8 *bytes, size_t size)
{
    const auto *chars = reinterpret_cast<const char *>(bytes);
    return QString::fromUtf8(chars, qsizetype(strnlen(chars, size))).trimmed();
}

// An open device node for queries and settings, beside any stream running on it.
class DeviceNode
{
public:
    // Opened through libv4l2 and non-blocking, so the queries see what libv4l2 reports and never
    // wait on the device.
    explicit DeviceNode(const QString &path)
        : m_fd(v4l2_open(path.toLocal8Bit().constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC))
    {
    }
    ~DeviceNode()
    {
        if (m_fd >= 0)
            v4l2_close(m_fd);
    }
    DeviceNode(const DeviceNode &) = delete;
    DeviceNode &operator=(const DeviceNode &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    // Retries calls interrupted by a signal; any other failure returns false with errno left set
    // for the caller.
    bool control(unsigned long request, void *arg) const
    {
        int r;
        do {
            r = v4l2_ioctl(m_fd, request, arg);
        } while (r == -1 && errno == EINTR);
        return r == 0;
    }

private:
    int m_fd;
};

// Returns the frame rates in frames per second, fastest first, with duplicates and zeros removed.
// A discrete interval is rounded to the nearest whole rate: 1/30 gives 30, and 1001/30000 gives
// (30000 + 500) / 1001 = 30.
QList<int> FrameRates(const DeviceNode &node, __u32 pixelFormat, QSize size)
{
    QList<int> rates;
    v4l2_frmivalenum ival{};
    ival.pixel_format = pixelFormat;
    ival.width = unsigned(size.width());
    ival.height = unsigned(size.height());
    for (ival.index = 0; node.control(VIDIOC_ENUM_FRAMEINTERVALS, &ival); ++ival.index) {
        if (ival.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
            if (ival.discrete.numerator > 0)
                rates << int((ival.discrete.denominator + ival.discrete.numerator / 2) / ival.discrete.numerator);
        } else {
            // A continuous range: its fastest and slowest ends.
            const v4l2_fract &fast = ival.stepwise.min, &slow = ival.stepwise.max;
            if (fast.numerator > 0)
                rates << int(fast.denominator / fast.numerator);
            // The slowest end is added only when it differs from the fastest; qMax keeps a zero
            // numerator from dividing here.
            if (slow.numerator > 0 && slow.denominator / slow.numerator != fast.denominator / qMax(1u, fast.numerator))
                rates << int(slow.denominator / slow.numerator);
            // A stepwise or continuous answer comes alone at index 0, so enumeration ends after
            // it.
            break;
        }
    }
    rates.removeAll(0);
    std::sort(rates.begin(), rates.end(), std::greater<>());
    rates.erase(std::unique(rates.begin(), rates.end()), rates.end());
    return rates;
}

QList<DeviceFrameSize> FrameSizes(const DeviceNode &node, __u32 pixelFormat)
{
    QList<DeviceFrameSize> sizes;
    v4l2_frmsizeenum fs{};
    fs.pixel_format = pixelFormat;
    // Each discrete size carries its own rate list; the loop ends when the driver rejects an index
    // past the last.
    for (fs.index = 0; node.control(VIDIOC_ENUM_FRAMESIZES, &fs); ++fs.index) {
        if (fs.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
            const QSize size(int(fs.discrete.width), int(fs.discrete.height));
            sizes.append({size, FrameRates(node, pixelFormat, size)});
        } else {
            // A stepped range: offer its smallest and largest size.
            for (const QSize size : {QSize(int(fs.stepwise.min_width), int(fs.stepwise.min_height)),
                                     QSize(int(fs.stepwise.max_width), int(fs.stepwise.max_height))})
                sizes.append({size, FrameRates(node, pixelFormat, size)});
            // A stepwise answer stands alone, as with the frame intervals.
            break;
        }
    }
    return sizes;
}

class V4l2DeviceCatalog final : public DeviceCatalog
{
public:
    explicit V4l2DeviceCatalog(QString folder)
        : m_folder(std::move(folder))
    {
    }

    QStringList unusableDevices() const override { return m_unusable; }

public:
    // Rebuilds the unusable list on every call. Nodes are sorted numerically, so video10 comes
    // after video2 rather than after video1.
    QList<CaptureDeviceInfo> enumerate() override
    {
        QDir dev(m_folder);
        m_unusable.clear();
        QStringList nodes = dev.entryList({QStringLiteral("video*")}, QDir::System | QDir::Files);
        QCollator numeric;
        numeric.setNumericMode(true);
        std::sort(nodes.begin(), nodes.end(), numeric);
        QList<DeviceIdentity> found;
        for (const QString &node : std::as_const(nodes)) {
            const QString path = dev.filePath(node);
            // A plain open is enough here because the node is used only for VIDIOC_QUERYCAP and is
            // closed right after.
            const int fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0) {
                // Told, not skipped: a webcam the user may not open looks like none at all.
                m_unusable << UnusableVideoDevice(path, errno);
                continue;
            }
            v4l2_capability cap{};
            const bool queried = ::ioctl(fd, VIDIOC_QUERYCAP, &cap) == 0;
            ::close(fd);
            // A node that opens but does not answer VIDIOC_QUERYCAP is skipped and not reported as
            // unusable.
            if (!queried)
                continue;
            // A webcam often has a second node for metadata only; that one is skipped.
            const __u32 caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
            if (!(caps & V4L2_CAP_VIDEO_CAPTURE) || !(caps & V4L2_CAP_STREAMING))
                continue;
            found.append({Text(cap.card, sizeof cap.card), Text(cap.bus_info, sizeof cap.bus_info), path});
        }
        // The names line up index for index with `found`.
        const QStringList names = DistinctDeviceNames(found);
        QList<CaptureDeviceInfo> devices;
        for (qsizetype i = 0; i < found.size(); ++i)
            devices.append({names[i], found[i].path});
        return devices;
    }

    std::unique_ptr<FrameSource> open(const CaptureDeviceInfo &device) override
    {
        return std::make_unique<V4l2FrameSource>(device.path);
    }

    QList<DevicePixelFormat> formats(const CaptureDeviceInfo &device) override
    {
        QList<DevicePixelFormat> list;
        DeviceNode node(device.path);
        if (!node.isOpen())
            return list;
        v4l2_fmtdesc desc{};
        desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        // An emulated format is skipped before its sizes are queried.
        for (desc.index = 0; node.control(VIDIOC_ENUM_FMT, &desc); ++desc.index) {
            // Formats libv4l2 makes up by conversion are not the device's own.
            if (desc.flags & V4L2_FMT_FLAG_EMULATED)
                continue;
            list.append({Text(desc.description, sizeof desc.description), FrameSizes(node, desc.pixelformat)});
        }
        return list;
    }

    QList<DeviceControl> controls(const CaptureDeviceInfo &device) override
    {
        QList<DeviceControl> list;
        DeviceNode node(device.path);
        if (!node.isOpen())
            return list;
        v4l2_queryctrl q{};
        // V4L2_CTRL_FLAG_NEXT_CTRL with id 0 asks for the first control; each answer's id, with
        // the flag added back, asks for the next one.
        q.id = V4L2_CTRL_FLAG_NEXT_CTRL;
        while (node.control(VIDIOC_QUERYCTRL, &q)) {
            const __u32 id = q.id;
            // The flag is restored before any `continue`, so skipping a disabled or unsupported
            // control never repeats the same query.
            q.id |= V4L2_CTRL_FLAG_NEXT_CTRL;
            if (q.flags & V4L2_CTRL_FLAG_DISABLED)
                continue;
            DeviceControl c;
            switch (q.type) {
            case V4L2_CTRL_TYPE_INTEGER:
                c.kind = DeviceControl::Kind::Integer;
                break;
            case V4L2_CTRL_TYPE_BOOLEAN:
                c.kind = DeviceControl::Kind::Boolean;
                break;
            case V4L2_CTRL_TYPE_MENU:
            case V4L2_CTRL_TYPE_INTEGER_MENU:
                c.kind = DeviceControl::Kind::Menu;
                break;
            case V4L2_CTRL_TYPE_BUTTON:
                c.kind = DeviceControl::Kind::Button;
                break;
            default:
                continue; // class headings, strings, 64-bit and compound values
            }
            c.id = id;
            c.name = Text(q.name, sizeof q.name);
            c.minimum = q.minimum;
            c.maximum = q.maximum;
            // A step of 0 becomes 1.
            c.step = qMax(1, q.step);
            c.defaultValue = q.default_value;
            v4l2_control value{};
            value.id = id;
            // If the current value cannot be read, the control shows its default.
            c.value = node.control(VIDIOC_G_CTRL, &value) ? value.value : q.default_value;
            if (c.kind == DeviceControl::Kind::Menu) {
                // Menu entries are tried for every index from minimum to maximum, and indices the
                // driver rejects are left out.
                for (int i = q.minimum; i <= q.maximum; ++i) {
                    v4l2_querymenu item{};
                    item.id = id;
                    item.index = __u32(i);
                    if (!node.control(VIDIOC_QUERYMENU, &item))
                        continue;
                    // An integer menu shows each entry's number instead of a name.
                    const QString text = q.type == V4L2_CTRL_TYPE_MENU ? Text(item.name, sizeof item.name)
                                                                       : QString::number(item.value);
                    c.menu.append({i, text});
                }
            }
            list.append(c);
        }
        return list;
    }

    // Opens a fresh node for each call. errno comes from the failed open or the failed ioctl,
    // whichever came first.
    bool setControl(const CaptureDeviceInfo &device, quint32 id, int value, QString *error) override
    {
        DeviceNode node(device.path);
        v4l2_control c{};
        c.id = id;
        c.value = value;
        if (node.isOpen() && node.control(VIDIOC_S_CTRL, &c))
            return true;
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }

private:
    QString m_folder;
    QStringList m_unusable;
};

} // namespace

std::unique_ptr<DeviceCatalog> MakeV4l2DeviceCatalog(const QString &folder)
{
    return std::make_unique<V4l2DeviceCatalog>(folder);
}

// Turns an open error into a line naming the node; permission and busy errors get a hint, and
// other errors get the system message.
QString UnusableVideoDevice(const QString &path, int error)
{
    switch (error) {
    case EACCES:
    case EPERM:
        return path + QStringLiteral(": permission denied (the user must be in the video group)");
    case EBUSY:
        return path + QStringLiteral(": busy (another program uses the webcam)");
    default:
        return path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error));
    }
}
