#pragma once

#include <QString>

// Result of restoring both database files from their blank copies.
struct FormatOutcome
{
    bool attendanceFormatted = false;
    bool systemFormatted = false;
    QString attendanceError; // technical reason when not formatted
    QString systemError;
};

// Restores attend.mdb and sysdat.mdb of a program folder from their blank
// copies (each on its own: a held file is left as it was, the other is still
// formatted) and deletes the snapshot JPEGs of the photos folder.
// The caller has closed its own connections first.
FormatOutcome FormatDatabases(const QString &programFolder);
