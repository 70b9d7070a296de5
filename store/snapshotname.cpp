/*
 * Builds the name of a swipe's snapshot file from its card number and local time, and reads such a
 * name back into its two parts. ParseSnapshotBaseName accepts only what SnapshotBaseName produces,
 * so a name round-trips to the same stamp text and card.
 */
#include "snapshotname.h"

#include <QRegularExpression>

QString SnapshotBaseName(qint64 cardNo, const QDateTime &time)
{
    return time.toString(QStringLiteral("yyMMdd-HHmmss")) + QLatin1Char('-') + QString::number(cardNo)
        + QStringLiteral(".jpg");
}

QString SnapshotFileName(const QString &photosFolder, qint64 cardNo, const QDateTime &time)
{
    QString folder = photosFolder;
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder + SnapshotBaseName(cardNo, time);
}

std::optional<SnapshotNameParts> ParseSnapshotBaseName(const QString &name)
{
    // At most 18 digits, so every accepted card number fits in a qint64 without overflow in
    // toLongLong.
    static const QRegularExpression pattern(QStringLiteral("^(\\d{6}-\\d{6})-(\\d{1,18})\\.jpg$"));
    const QRegularExpressionMatch m = pattern.match(name);
    if (!m.hasMatch())
        return std::nullopt;
    // "0123.jpg" is no name the station writes: numbers carry no leading zero.
    const QString card = m.captured(2);
    // A lone "0" still passes, since card 0 names the bypass shots.
    if (card.size() > 1 && card.startsWith(QLatin1Char('0')))
        return std::nullopt;
    return SnapshotNameParts{card.toLongLong(), m.captured(1)};
}
