#pragma once

#include <QList>
#include <QString>

// A generated program folder with 1000 staff and exactly `rows` swipes, kept in
// the cache folder and made on first use; empty when it cannot be made.
QString cachedStationFolder(const QString &binFolder, const QString &cacheFolder, qint64 rows);

// Up to `count` registered cards of the folder that have a photo, lowest first.
QList<int> cardsWithPhoto(const QString &folder, int count);
// Whether a card number has a staff row in the folder.
bool isRegistered(const QString &folder, int card);
