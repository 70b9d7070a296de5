#pragma once

#include <QString>

#include <array>

// Texts of the codes stored in the tables.
QString ModeName(int mode);   // 0 CLOCK, 1 IN, 2 OUT, else N/A
QString ModelName(int model); // 0 PL series, else ZT series
bool IsPortNumber(int port);  // 1..8

// Port labels: 0 reads "DENIED" (the lock column of a refused swipe), 1..8 the
// reader's description as currently configured, anything else "ERROR".
class PortLabels
{
public:
    PortLabels();
    QString label(int port) const;
    void setDescription(int port, const QString &description);

private:
    std::array<QString, 8> m_descriptions;
};
