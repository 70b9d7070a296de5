#pragma once

#include "framesource.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

// One capture device as the station lists it.
struct CaptureDeviceInfo
{
    QString name;   // friendly name, distinct among the listed devices
    QString path;   // where it is opened
};

// A setting of the device itself (brightness, contrast, ...).
struct DeviceControl
{
    enum class Kind { Integer, Boolean, Menu, Button };
    quint32 id = 0;
    QString name;
    Kind kind = Kind::Integer;
    int minimum = 0;
    int maximum = 0;
    int step = 1;
    int defaultValue = 0;
    int value = 0;
    // Menu entries by value; values the device skips are absent.
    QList<QPair<int, QString>> menu;
};

// One pixel format of a device with the frame sizes and rates it offers.
struct DeviceFrameSize
{
    QSize size;
    QList<int> rates; // frames per second
};
struct DevicePixelFormat
{
    QString name;
    QList<DeviceFrameSize> sizes;
};

// The capture devices present and what can be asked of them.
class DeviceCatalog
{
public:
    virtual ~DeviceCatalog() = default;
    virtual QList<CaptureDeviceInfo> enumerate() = 0;
    virtual std::unique_ptr<FrameSource> open(const CaptureDeviceInfo &device) = 0;
    virtual QList<DevicePixelFormat> formats(const CaptureDeviceInfo &device) = 0;
    virtual QList<DeviceControl> controls(const CaptureDeviceInfo &device) = 0;
    virtual bool setControl(const CaptureDeviceInfo &device, quint32 id, int value, QString *error) = 0;
    // Devices the last enumerate() found but could not open, each with the
    // reason in the operator's words ("/dev/video0: permission denied ...").
    virtual QStringList unusableDevices() const { return {}; }
};

// The video devices of this machine, found in /dev (or another folder).
std::unique_ptr<DeviceCatalog> MakeV4l2DeviceCatalog(const QString &folder = QStringLiteral("/dev"));

// Why a video device node would not open, for the operator.
QString UnusableVideoDevice(const QString &path, int error);

// Friendly names of devices as their drivers call them; two devices of one
// name are told apart by their bus, then by their path.
struct DeviceIdentity
{
    QString card;
    QString bus;
    QString path;
};
QStringList DistinctDeviceNames(const QList<DeviceIdentity> &devices);
