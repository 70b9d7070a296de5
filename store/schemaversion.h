#pragma once

#include "status.h"

struct sqlite3;

// Versions of the database files' schema. A file keeps its version in
// PRAGMA user_version; the schema scripts write version 1 and the steps here
// bring a file from there to the current version.
namespace SchemaVersion {

inline constexpr int kCurrent = 3;

// The version stored in an open file; -1 with `error` set when it cannot be read.
int Stored(sqlite3 *db, QString *error = nullptr);

// The statement that creates the trigger counting deletes from table recorder.
const char *CountDeletesTrigger();

// The statement that creates the trigger noting deletes from table recorder in
// the central outbox while forwarding is on.
const char *OutboxDeletesTrigger();

// The refusal of a file whose version is newer than kCurrent.
Status NewerThanKnown(int version);

// Makes sure the attendance file's record count can be trusted: the counter
// table, both its triggers and a count that is not negative. Another tool that
// rebuilt table recorder leaves them gone; then the rows are counted once, the
// triggers made again and the mending logged. A file without table recorder
// passes untouched.
Status CheckRecordCounter(sqlite3 *db);

// Makes sure every change of table recorder reaches the central outbox: the
// outbox, the link row and the three triggers. Missing or altered ones are
// made again and the mending logged; with forwarding on, the rows not waiting
// are queued again, since changes made meanwhile cannot be told apart. A file
// without table recorder passes untouched.
Status CheckOutbox(sqlite3 *db);

// Runs the steps from the file's version up to kCurrent in one transaction, so
// a failure leaves the file as it was. A step whose objects exist already (a
// file copied without its version) checks them and goes on. A file of a newer version is refused
// untouched; a current one is left alone.
Status Upgrade(sqlite3 *db);

} // namespace SchemaVersion
