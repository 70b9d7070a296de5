#pragma once

#include "devicecatalog.h"

#include <QMap>

#include <condition_variable>
#include <mutex>

// A capture device without hardware: frames of a test pattern, delivered at
// its frame rate, or one by one when released (so a test decides exactly
// which frame arrives when). It can also deliver frames of a wrong length and
// vanish like an unplugged webcam.
class GeneratedFeed
{
public:
    explicit GeneratedFeed(QSize size = QSize(160, 120), int bytesPerPixel = 3);

    // Frames come only when released instead of at the frame rate.
    void setStepped(bool stepped);
    // Lets n more frames through in stepped mode.
    void release(int n = 1);
    // Bytes added to (or taken from) the length of every frame from now on.
    void setLengthError(int bytes);
    // The device disappears: the next wait for a frame reports it lost.
    void unplug();
    // The frame size the stream was opened with; the requested one when the
    // feed has no size of its own.
    QSize openedSize() const;
    int framesDelivered() const;
    int openCount() const;

private:
    friend class GeneratedFrameSource;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    QSize m_size;
    QSize m_openedSize;
    int m_bytesPerPixel;
    bool m_stepped = false;
    int m_credits = 0;
    int m_lengthError = 0;
    bool m_unplugged = false;
    int m_delivered = 0;
    int m_opened = 0;
};

// The frame source over one feed.
class GeneratedFrameSource final : public FrameSource
{
public:
    explicit GeneratedFrameSource(std::shared_ptr<GeneratedFeed> feed);
    bool start(const VideoFormat &requested) override;
    QSize frameSize() const override { return m_size; }
    Next next(const Deliver &deliver, int timeoutMs) override;
    void stop() override {}
    QString errorString() const override { return m_error; }
    int errorCode() const override { return m_error.isEmpty() ? 0 : 19; }

private:
    std::shared_ptr<GeneratedFeed> m_feed;
    QSize m_size;
    int m_fps = 15;
    quint64 m_sequence = 0;
    std::chrono::steady_clock::time_point m_due;
    QByteArray m_frame;
    QString m_error;
};

// Named generated devices, listed like webcams. Each has one setting,
// "Brightness", kept in memory.
class GeneratedDeviceCatalog final : public DeviceCatalog
{
public:
    std::shared_ptr<GeneratedFeed> add(const QString &name, QSize size = QSize(160, 120), int bytesPerPixel = 3);
    void remove(const QString &name);

    QList<CaptureDeviceInfo> enumerate() override;
    std::unique_ptr<FrameSource> open(const CaptureDeviceInfo &device) override;
    QList<DevicePixelFormat> formats(const CaptureDeviceInfo &device) override;
    QList<DeviceControl> controls(const CaptureDeviceInfo &device) override;
    bool setControl(const CaptureDeviceInfo &device, quint32 id, int value, QString *error) override;
    // A device that is there but cannot be opened, as the operator is told of it.
    void addUnusable(const QString &reason) { m_unusable << reason; }
    QStringList unusableDevices() const override { return m_unusable; }

private:
    QStringList m_unusable;
    struct Entry
    {
        QString name;
        std::shared_ptr<GeneratedFeed> feed;
        int brightness = 128;
    };
    QList<Entry> m_entries;
};
