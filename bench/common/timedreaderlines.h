#pragma once

#include "readerpeer.h"

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

using BenchClock = std::chrono::steady_clock;

// PL and ZT reader lines on pseudo-terminals, driven from one thread with ppoll():
// every card frame is stamped when its last byte has been written, every
// answer of the station when the read holding its first byte returns. The
// station is another process, so its event loop never delays these stamps.
// A PL line answers the station's status queries as the reader does, unless
// told to stay silent (its relock loop then never ends).
class TimedReaderLines
{
public:
    struct Line
    {
        std::unique_ptr<ReaderPeer> peer;
        std::vector<BenchClock::time_point> sent;     // card frames written
        std::vector<BenchClock::time_point> answered; // first frame of each answer (ZT "~P1" or "~-", PL "~0")
        std::vector<BenchClock::time_point> released; // lock releases (ZT "~Y", PL "~R")
        qint64 statusQueries = 0;                     // PL "~?"
        bool answersStatus = true;
        QByteArray frame;                             // command frame being read
        BenchClock::time_point frameStart;
    };

    // That many ZT lines.
    explicit TimedReaderLines(int count);
    explicit TimedReaderLines(const QList<ReaderPeer::Line> &kinds);

    bool isPl(int index) const { return m_lines[size_t(index)].peer->line() == ReaderPeer::Line::Pl; }
    bool isValid() const { return m_error.isEmpty(); }
    const QString &errorString() const { return m_error; }
    int count() const { return int(m_lines.size()); }
    Line &line(int index) { return m_lines[size_t(index)]; }

    // Writes a card frame on the line and stamps it.
    bool sendCard(int index, int card);
    // Reads and stamps the station's answers until the deadline or until done() holds.
    void pumpUntil(BenchClock::time_point deadline, const std::function<bool()> &done = {});
    // Forgets every stamp, e.g. after warming up.
    void clearStamps();

private:
    void readLine(Line &line);
    void finishFrame(Line &line);

    std::vector<Line> m_lines;
    QString m_error;
};
