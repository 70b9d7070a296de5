#pragma once

#include "readerpeer.h"

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

using BenchClock = std::chrono::steady_clock;

// ZT reader lines on pseudo-terminals, driven from one thread with ppoll():
// every card frame is stamped when its last byte has been written, every
// answer of the station when the read holding its first byte returns. The
// station is another process, so its event loop never delays these stamps.
class TimedReaderLines
{
public:
    struct Line
    {
        std::unique_ptr<ReaderPeer> peer;
        std::vector<BenchClock::time_point> sent;     // card frames written
        std::vector<BenchClock::time_point> answered; // first frame of each answer ("~P1" or "~-")
        std::vector<BenchClock::time_point> released; // lock releases ("~Y")
        QByteArray frame;                             // command frame being read
        BenchClock::time_point frameStart;
    };

    explicit TimedReaderLines(int count);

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
