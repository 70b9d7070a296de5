#pragma once

#include "devicecatalog.h"

#include <QDialog>

class QComboBox;

// "Video Format": the pixel formats, frame sizes and frame rates the device
// offers; the choice is the size and rate the stream is opened with.
class VideoFormatDialog final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VideoFormatDialog)
public:
    VideoFormatDialog(QList<DevicePixelFormat> formats, QSize current, QWidget *parent = nullptr);

    QSize frameSize() const;
    int frameRate() const;

    QComboBox *cbformat = nullptr;
    QComboBox *cbsize = nullptr;
    QComboBox *cbrate = nullptr;

private:
    void fillSizes();
    void fillRates();

    QList<DevicePixelFormat> m_formats;
    QSize m_current;
};
