#pragma once

#include "status.h"

#include <QString>

// File-level operations on the two database files and their blank copies.
namespace DatabaseFile {

// Which of the two files a path stands for: it decides the tables it must hold.
enum class Kind { Attendance, System };

inline QString attendanceFile() { return QStringLiteral("attend.mdb"); }
inline QString systemFile() { return QStringLiteral("sysdat.mdb"); }
inline QString attendanceBlank() { return QStringLiteral("attend-b.mdb"); }
inline QString systemBlank() { return QStringLiteral("sysdat-b.mdb"); }

// First start: a missing working file is made from its blank copy. An existing
// file is never touched, whatever it holds.
Status EnsureFromBlank(const QString &workingPath, const QString &blankPath);

// Replaces the contents of a working file with those of its blank copy in one
// transaction. Fails, leaving the file as it was, when another process holds it.
Status RestoreFromBlank(const QString &workingPath, const QString &blankPath);

// Creates a database file by running a schema script and bringing it to the
// current schema version (used by the build).
Status CreateFromScript(const QString &path, const QString &sqlScript);

} // namespace DatabaseFile
