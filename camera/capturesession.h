#pragma once

#include "devicecatalog.h"
#include "stillcapture.h"

#include <QImage>
#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

// One frame as the owner's callback sees it, on the streaming thread.
struct CapturedFrame
{
    quint64 number = 0;
    const uchar *data = nullptr;
    qsizetype length = 0;
    // The frame answered the newest still request; its file, if the frame
    // could be written, is complete on disk by now.
    bool still = false;
};

// The capture control without its window: lists the capture devices, runs
// the selected one on a streaming thread of its own, keeps the newest picture
// for the preview and writes a requested still as a JPEG file.
class CaptureSession final : public QObject, public StillCapture
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CaptureSession)
public:
    using FrameCallback = std::function<void(const CapturedFrame &)>;

    explicit CaptureSession(std::unique_ptr<DeviceCatalog> catalog, QObject *parent = nullptr);
    ~CaptureSession() override;

    DeviceCatalog &catalog() const { return *m_catalog; }
    // Stops the preview and forgets the device list.
    void setCatalog(std::unique_ptr<DeviceCatalog> catalog);

    // Enumerates anew; true when at least one capture device is present.
    bool InitDevices();
    // Friendly names in enumeration order; enumerates first when asked to or
    // when nothing has been enumerated yet.
    QStringList VideoDeviceNames(bool refresh = false);
    // Switches to the device of that exact name and previews it. An empty name
    // selects none; a name that matches no device is reported through failed().
    // The audio name is accepted for the caller's sake; no audio is captured.
    void SelectDevices(const QString &videoName, const QString &audioName = QString());
    void SetVideoFormat(int width, int height, int fps, int bits);
    VideoFormat requestedFormat() const { return m_format; }
    std::optional<CaptureDeviceInfo> selectedDevice() const { return m_device; }
    bool previewing() const { return m_previewing; }
    QSize frameSize() const { return m_frameSize; }
    // Names of the selected device's option dialogs, in their order.
    QStringList options() const { return m_options; }

    void startPreview();
    void stopPreview();

    // Called for every frame on the streaming thread, after any still it
    // carries has been written; it must only set flags or post.
    void setFrameCallback(FrameCallback callback);
    // The newest frame as a picture; null while nothing previews.
    QImage currentPicture() const;

    void SetStillFileName(const QString &path) override;
    QString StillFileName() const override;
    // Arms writing the next frame as a JPEG of that quality; does nothing while
    // no preview runs.
    void GrabStill(int quality) override;
    void CancelStill(const QString &path) override;

    // Fixed texts of the failures shown to the operator.
    static QString captureFilterMessage(int code);

Q_SIGNALS:
    void OnChangeDevice();
    void OnVideoFormatChange();
    void OnStartPreview();
    void OnStopPreview();
    // A new picture is there; queued, and not sent again until it is taken.
    void pictureChanged();
    void failed(const QString &message);
    // The device went away while streaming; the preview has been stopped.
    void deviceLost(const QString &reason);
    // The newest still request's file is complete on disk. Sent from the
    // streaming thread, so a receiver on another thread gets it queued.
    void stillWritten(const QString &path);

private:
    void stream(quint64 streamNumber);
    void handleFrame(const uchar *data, qsizetype length);
    void streamLost(quint64 streamNumber, const QString &reason);
    void halt();
    QStringList optionsOf(const CaptureDeviceInfo &device);

    std::unique_ptr<DeviceCatalog> m_catalog;
    QList<CaptureDeviceInfo> m_devices;
    bool m_enumerated = false;
    std::optional<CaptureDeviceInfo> m_device;
    VideoFormat m_format;
    QStringList m_options;
    bool m_previewing = false;
    // Counts the streams started, so news of a stream already replaced is ignored.
    quint64 m_streamNumber = 0;

    // Set up before the streaming thread starts, used by it alone while it runs.
    std::unique_ptr<FrameSource> m_source;
    QSize m_frameSize;
    quint64 m_frameNumber = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    mutable std::atomic<bool> m_pictureQueued{false};

    // Shared between the GUI and the streaming thread.
    mutable std::mutex m_mutex;
    QString m_stillFileName;
    bool m_stillPending = false;
    int m_stillQuality = 100;
    quint64 m_stillRequest = 0;
    FrameCallback m_callback;
    QImage m_picture;
};
