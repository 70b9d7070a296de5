#pragma once

#include "devicecatalog.h"

#include <QDialog>

class QLabel;

// "Video Source": the device's own settings (brightness, contrast, ...) as
// sliders, boxes and lists; every change goes to the device at once.
class VideoSourceDialog final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VideoSourceDialog)
public:
    VideoSourceDialog(DeviceCatalog &catalog, CaptureDeviceInfo device, QWidget *parent = nullptr);

    // The editor of the setting of that name; null when the device has none.
    QWidget *editorOf(const QString &name) const;

private:
    void apply(quint32 id, int value);

    DeviceCatalog &m_catalog;
    CaptureDeviceInfo m_device;
    QList<QPair<QString, QWidget *>> m_editors;
    QLabel *m_status = nullptr;
};
