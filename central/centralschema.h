#pragma once

#include "status.h"

#include <QSqlDatabase>
#include <QString>

// The central database's schema: made from the script central.sql, versioned
// in table punchkeep_schema, upgraded step by step like the local files.
namespace CentralSchema {

inline constexpr int kCurrent = 2;

// What ensure() found and did.
enum class Outcome { Created, Upgraded, Current };
enum class Mode { CreateOrUpgrade, UpgradeOnly };

// Brings the database to kCurrent in one transaction, under an advisory lock so
// that stations starting at once do not both create it: an empty database gets
// the schema, an older schema the upgrade steps, a current one is left alone. A
// newer schema, or tables of those names that are not this schema's, are refused
// and left untouched. UpgradeOnly refuses an empty database. `from` gets the
// version found (0 for none).
Status ensure(QSqlDatabase db, Mode mode = Mode::CreateOrUpgrade, Outcome *outcome = nullptr, int *from = nullptr);

// The stored version; -1 with `error` set when there is none or it cannot be read.
int version(QSqlDatabase db, QString *error = nullptr);
// The site's uuid, made with the schema; empty with `error` set when unreadable.
QString site(QSqlDatabase db, QString *error = nullptr);

// The script that creates version 1.
QByteArray script();

} // namespace CentralSchema
