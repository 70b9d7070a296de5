#include "snapshotname.h"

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

QString SnapshotBaseNameSql(const QString &timeColumn, const QString &cardColumn)
{
    // The stored text is 'YYYY-MM-DD HH:MM:SS.zzz'; pick the two-digit fields.
    return QStringLiteral("substr(%1, 3, 2) || substr(%1, 6, 2) || substr(%1, 9, 2) || '-' || "
                          "substr(%1, 12, 2) || substr(%1, 15, 2) || substr(%1, 18, 2) || '-' || "
                          "%2 || '.jpg'")
        .arg(timeColumn, cardColumn);
}
