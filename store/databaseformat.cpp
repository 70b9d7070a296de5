/*
 * Formats a program folder's two working files one after the other, keeping each result and error
 * text in the outcome. A failure on the attendance file does not stop the system file.
 */
#include "databaseformat.h"

#include "databasefile.h"
#include "filesweep.h"

#include <QDir>

FormatOutcome FormatDatabases(const QString &programFolder)
{
    const QDir dir(programFolder);
    FormatOutcome out;
    const Status att = DatabaseFile::RestoreFromBlank(dir.filePath(DatabaseFile::attendanceFile()),
                                                      dir.filePath(DatabaseFile::attendanceBlank()));
    out.attendanceFormatted = att.ok();
    out.attendanceError = att.errorString();
    const Status sys = DatabaseFile::RestoreFromBlank(dir.filePath(DatabaseFile::systemFile()),
                                                      dir.filePath(DatabaseFile::systemBlank()));
    out.systemFormatted = sys.ok();
    out.systemError = sys.errorString();
    // The photos go whatever the two restores gave. Files that cannot be removed are skipped, and
    // the count is not used.
    DeleteMatchingFiles(dir.filePath(QStringLiteral("photos")), QStringLiteral("*.jpg"));
    return out;
}
