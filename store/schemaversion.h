#pragma once

#include "status.h"

struct sqlite3;

// Versions of the database files' schema. A file keeps its version in
// PRAGMA user_version; the schema scripts write version 1 and the steps here
// bring a file from there to the current version.
namespace SchemaVersion {

inline constexpr int kCurrent = 2;

// The version stored in an open file; -1 with `error` set when it cannot be read.
int Stored(sqlite3 *db, QString *error = nullptr);

// The statement that creates the trigger counting deletes from table recorder.
const char *CountDeletesTrigger();

// The refusal of a file whose version is newer than kCurrent.
Status NewerThanKnown(int version);

// Runs the steps from the file's version up to kCurrent in one transaction, so
// a failure leaves the file as it was. A file of a newer version is refused
// untouched; a current one is left alone.
Status Upgrade(sqlite3 *db);

} // namespace SchemaVersion
