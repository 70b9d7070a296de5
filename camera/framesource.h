#pragma once

#include <QSize>
#include <QString>

#include <functional>

// The picture a capture device is asked for when it is opened.
struct VideoFormat
{
    QSize size{160, 120};
    int fps = 15;
    int bits = 24;
};

// Where the frames of one opened capture device come from: a webcam through
// V4L2, or generated frames that drive the same capture code in tests.
// start(), next() and stop() are called from one thread at a time.
class FrameSource
{
public:
    enum class Next { Frame, Timeout, Lost };
    using Deliver = std::function<void(const uchar *data, qsizetype length)>;

    virtual ~FrameSource() = default;
    // Opens the device and starts streaming, as close to `requested` as it can.
    virtual bool start(const VideoFormat &requested) = 0;
    // Size of the frames delivered since start().
    virtual QSize frameSize() const = 0;
    // Waits up to timeoutMs for the next frame and hands it to `deliver`; the
    // buffer is valid only during that call. Lost: the device is gone.
    virtual Next next(const Deliver &deliver, int timeoutMs) = 0;
    virtual void stop() = 0;
    virtual QString errorString() const = 0;
    // The platform's code of the last failure (errno), shown in messages.
    virtual int errorCode() const = 0;
};
