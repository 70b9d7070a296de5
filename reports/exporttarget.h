#pragma once

#include "recordexport.h"

#include <QString>
#include <QStringList>

#include <optional>

class ReplacementFile;

// Why an export must not write `target`, naming the file, or empty when it
// may: one of the station's own database files (`databasePaths`, their blank
// copies beside them and the -wal, -shm and -journal companions of all of
// them), links and hard links followed, or any SQLite database or journal.
// Replacing one would lose every swipe stored after it.
QString ExportTargetRefusal(const QString &target, const QStringList &databasePaths);

// Refuses the target as above, else creates the replacement's temporary file.
// The outcome to report when either fails; `usualMessage` is the export's own
// text for a target that cannot be written.
std::optional<ExportOutcome> PrepareExportTarget(ReplacementFile &file, const QString &target,
                                                 const QStringList &databasePaths, const QString &usualMessage);
