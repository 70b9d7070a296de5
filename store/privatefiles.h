#pragma once

#include <QString>

// Files that hold personal data (the databases, the log, the snapshots) are the
// station user's alone, as the settings are: a member of the user's group must
// neither read them nor grant itself door rights by editing a database.
namespace PrivateFiles {

// Takes the group's and others' permission bits off an existing file or folder.
// True when it is private now or does not exist; a failure is logged.
bool Tighten(const QString &path);

// Makes sure of a folder for private files (0700) and tightens it and every file
// already in it. False when the folder cannot be made; a file that cannot be
// tightened is logged and left.
bool EnsureFolder(const QString &folder);

} // namespace PrivateFiles
