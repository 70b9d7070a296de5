#pragma once

#include "centralcall.h"
#include "conninfo.h"

#include <QString>

#include <optional>

// What "Test connection" learns from the central server.
struct CentralProbe
{
    QString serverVersion;             // PostgreSQL's, e.g. "15.5"
    std::optional<int> schemaVersion;  // none: the database has no Punchkeep schema yet
    qint64 clockOffsetMs = 0;          // server clock minus this PC's clock

    // "Connected: PostgreSQL 15.5, schema version 1", and the clock's warning when it is too far off.
    QString summary() const;
};

// Connects, reads the versions and compares the clocks, at most deadlineMs.
CentralReply ProbeCentralServer(const CentralConnInfo &server, int deadlineMs, CentralProbe *probe);
