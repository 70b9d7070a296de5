#pragma once

#include <QString>
#include <QStringList>

// The outcome of copying the central history for a report: the exit code the
// command ends with when it is not 0, and the reason.
struct CentralCopyResult
{
    int exitCode = 0;
    QString error;
};

// Copies the swipes of the chosen stations (all when empty) and the cards from
// the server named by `conninfo` into `folder`, made from the blank copies
// beside the program, and says on stderr up to when each station is complete.
// A connection string libpq cannot read and a station the server does not know
// are bad input (2); a server that cannot be reached or read a failure (1).
CentralCopyResult CopyCentralHistory(const QString &conninfo, const QStringList &stations, const QString &folder);
