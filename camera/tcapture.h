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
    explicit TCapture(QWidget *parent = nullptr, std::unique_ptr<DeviceCatalog> catalog = MakeV4l2DeviceCatalog());
    ~TCapture() override;

    CaptureSession &session() { return m_session; }

    bool InitDevices() { return m_session.InitDevices(); }
    QStringList VideoDeviceNames(bool refresh = false) { return m_session.VideoDeviceNames(refresh); }
    void SelectDevices(const QString &videoName, const QString &audioName) { m_session.SelectDevices(videoName, audioName); }
    void SetVideoFormat(int width, int height, int fps, int bits) { m_session.SetVideoFormat(width, height, fps, bits); }
    QStringList options() const { return m_session.options(); }
    // Opens the option dialog of that exact name; other names do nothing.
    void ShowOption(const QString &name);

    QColor Color = Qt::blue;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void showFailure(const QString &message);

    CaptureSession m_session;
    QImage m_picture;
};
