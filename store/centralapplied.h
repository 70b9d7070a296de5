#pragma once

#include <QSqlDatabase>
#include <QString>

#include <optional>

// Which central cards and rights the system file's staff rows mirror: the
// central site, the station's slice of the rights, and the newest central
// change version applied.
struct CentralAppliedMark
{
    QString site;
    QString station;
    qint64 version = 0;

    bool operator==(const CentralAppliedMark &) const = default;
};

// The one row of table central_applied in sysdat.mdb. Neither function opens a
// transaction of its own, so the mark is written in the one that applies the
// changes it stands for.
namespace CentralApplied {

// nullopt with `error` set when the row cannot be read.
std::optional<CentralAppliedMark> read(QSqlDatabase db, QString *error = nullptr);
bool write(QSqlDatabase db, const CentralAppliedMark &mark, QString *error = nullptr);

} // namespace CentralApplied
