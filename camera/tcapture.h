#pragma once

#include "capturesession.h"

#include <QColor>
#include <QWidget>

// The capture control: the live picture of the selected webcam, painted into
// the control at whatever size it has, over its background colour.
class TCapture final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TCapture)
public:
    // A control with a capture session of its own.
    explicit TCapture(QWidget *parent = nullptr, std::unique_ptr<DeviceCatalog> catalog = MakeV4l2DeviceCatalog());
    // A control that shows the station's session, which outlives it.
    explicit TCapture(CaptureSession &session, QWidget *parent = nullptr);
    ~TCapture() override;

    CaptureSession &session() { return m_session; }

    bool InitDevices() { return m_session.InitDevices(); }
    QStringList VideoDeviceNames(bool refresh = false) { return m_session.VideoDeviceNames(refresh); }
    void SelectDevices(const QString &videoName, const QString &audioName) { m_session.SelectDevices(videoName, audioName); }
    void SetVideoFormat(int width, int height, int fps, int bits) { m_session.SetVideoFormat(width, height, fps, bits); }
    QStringList options() const { return m_session.options(); }
    // Opens the option dialog of that exact name; other names do nothing.
    void ShowOption(const QString &name);

    // What the control says while it has no picture ("No webcam"); empty while one shows.
    QString paneText() const;

    QColor Color = Qt::blue;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    TCapture(std::unique_ptr<CaptureSession> own, CaptureSession *shared, QWidget *parent);
    void showFailure(const QString &message);

    std::unique_ptr<CaptureSession> m_ownSession;
    CaptureSession &m_session;
    QImage m_picture;
};
