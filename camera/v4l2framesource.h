/*
 * Declares a frame source bound to one device path. It holds an open descriptor, a list of mapped
 * buffers (each a start pointer and a length), the negotiated frame size with its row stride, and
 * the last error text with its numeric code. The getters only return these fields. Copying is
 * deleted, so the descriptor and the mappings belong to a single object.
 */
#pragma once

#include "framesource.h"

#include <vector>

// A webcam streamed through libv4l2, which converts whatever the device
// delivers (YUYV, MJPEG, ...) to RGB24, into memory-mapped buffers.
class V4l2FrameSource final : public FrameSource
{
public:
    explicit V4l2FrameSource(QString devicePath);
    ~V4l2FrameSource() override;
    V4l2FrameSource(const V4l2FrameSource &) = delete;
    V4l2FrameSource &operator=(const V4l2FrameSource &) = delete;

    bool start(const VideoFormat &requested) override;
    QSize frameSize() const override { return m_size; }
    Next next(const Deliver &deliver, int timeoutMs) override;
    void stop() override;
    QString errorString() const override { return m_error; }
    int errorCode() const override { return m_errno; }

private:
    struct Buffer
    {
        void *start = nullptr;
        size_t length = 0;
    };
    bool fail(const QString &what, int code);
    Next lost(int code);
    int control(unsigned long request, void *arg);

    QString m_path;
    int m_fd = -1;
    bool m_streaming = false;
    std::vector<Buffer> m_buffers;
    QSize m_size;
    int m_stride = 0;
    std::vector<uchar> m_packed;
    QString m_error;
    int m_errno = 0;
};
