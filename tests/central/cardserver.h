#pragma once

#include "centralfixture.h"

// A throw-away central server with its schema, and the connection settings a station would keep for it.
class CardServer
{
public:
    bool start() { return m_server.start(CentralServer::Schema::Made); }
    PgCluster &cluster() { return m_server.cluster(); }
    CentralConnInfo server() { return *CentralConnInfo::parse(m_server.cluster().connInfo()); }
    QString errorString() const { return m_server.errorString(); }

private:
    CentralServer m_server{QStringLiteral("card-server-fixture")};
};
