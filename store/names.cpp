/*
 * Maps the numeric codes kept in the tables to display texts. Each serial port 1 to 8 keeps one
 * label, which reads COM1 to COM8 until a description is set.
 */
#include "names.h"

QString ModeName(int mode)
{
    switch (mode) {
    case 0: return QStringLiteral("CLOCK");
    case 1: return QStringLiteral("IN");
    case 2: return QStringLiteral("OUT");
    default: return QStringLiteral("N/A");
    }
}

QString ModelName(int model)
{
    // Any value other than 0 reads as ZT series.
    return model == 0 ? QStringLiteral("PL series") : QStringLiteral("ZT series");
}

bool IsPortNumber(int port)
{
    return port >= 1 && port <= 8;
}

PortLabels::PortLabels()
{
    for (int port = 1; port <= 8; ++port)
        m_descriptions[port - 1] = QStringLiteral("COM%1").arg(port);
}

QString PortLabels::label(int port) const
{
    if (port == 0)
        return QStringLiteral("DENIED");
    if (!IsPortNumber(port))
        return QStringLiteral("ERROR");
    return m_descriptions[port - 1];
}

void PortLabels::setDescription(int port, const QString &description)
{
    // A port outside 1..8 is ignored without notice.
    if (IsPortNumber(port))
        m_descriptions[port - 1] = description;
}
