/*
 * Lists serial device paths for a chooser: the tty nodes under /dev in numeric order, then every
 * entry of /dev/serial/by-id.
 */
#include "serialdevices.h"

#include <QCollator>
#include <QDir>

QStringList ListSerialDevices()
{
    QStringList devices;
    const QDir dev(QStringLiteral("/dev"));
    QStringList names = dev.entryList({QStringLiteral("ttyS*"), QStringLiteral("ttyUSB*"), QStringLiteral("ttyACM*")},
                                      QDir::System | QDir::Files | QDir::Readable | QDir::Writable);
    // When no node is both readable and writable, the names are listed again without the access
    // filter, so devices this user cannot open still appear.
    if (names.isEmpty())
        names = dev.entryList({QStringLiteral("ttyS*"), QStringLiteral("ttyUSB*"), QStringLiteral("ttyACM*")}, QDir::System);
    QCollator numeric;
    numeric.setNumericMode(true);
    // Numeric collation puts ttyS2 before ttyS10, where a plain string sort would not.
    std::sort(names.begin(), names.end(), numeric);
    for (const QString &name : names)
        devices << dev.filePath(name);
    const QDir byId(QStringLiteral("/dev/serial/by-id"));
    for (const QString &name : byId.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot))
        devices << byId.filePath(name);
    return devices;
}
