/*
 * Builds the status bar line from the fields of CentralStatus; an unconfigured link gives an empty
 * string, and a missing reason while not connected reads as "connecting".
 */
#include "centralstatus.h"

#include <QLocale>

QString CentralStatus::text() const
{
    if (!configured)
        return QString();
    QStringList parts;
    parts << (connected ? QStringLiteral("Central: connected")
                        : QStringLiteral("Central: not connected (%1)").arg(reason.isEmpty() ? QStringLiteral("connecting") : reason));
    parts << QStringLiteral("%1 waiting").arg(waiting);
    if (lastSync.isValid())
        parts << QStringLiteral("last sync ") + lastSync.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (clockWarning()) {
        // The station's clock as seen from the server's: positive means it runs ahead.
        const double ahead = double(-*clockOffsetMs) / 1000.0;
        parts << QStringLiteral("clock %1 s %2 the server's")
                     .arg(qAbs(ahead), 0, 'f', 1)
                     .arg(ahead > 0 ? QStringLiteral("ahead of") : QStringLiteral("behind"));
    }
    return parts.join(QStringLiteral(", "));
}
