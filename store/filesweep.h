#pragma once

#include <QString>
#include <QStringList>

// Deletes every file of a folder whose name matches a wildcard ("*.jpg").
// A file that cannot be deleted is skipped; returns how many were deleted.
int DeleteMatchingFiles(const QString &folder, const QString &wildcard);

// Deletes the listed files; missing or undeletable ones are skipped.
int DeleteFiles(const QStringList &paths);
