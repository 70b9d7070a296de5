/*
 * Stamps card frames and station answers on pseudo-terminal reader lines. Each line owns a
 * ReaderPeer, which the constructor opens. sendCard() stamps each frame it writes. pumpUntil()
 * polls every master descriptor and passes readable lines to readLine(), which builds frames byte
 * by byte in the line's own buffer. finishFrame() sorts each complete frame into an answer, a
 * release or a status query. The frame buffer outlives a single read, so a frame split across
 * reads is still put together.
 */
#include "timedreaderlines.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

TimedReaderLines::TimedReaderLines(int count) : TimedReaderLines(QList<ReaderPeer::Line>(count, ReaderPeer::Line::Zt)) {}

TimedReaderLines::TimedReaderLines(const QList<ReaderPeer::Line> &kinds)
{
    m_lines.resize(size_t(kinds.size()));
    for (qsizetype i = 0; i < kinds.size(); ++i) {
        Line &l = m_lines[size_t(i)];
        l.peer = std::make_unique<ReaderPeer>(kinds[i]);
        // Construction stops at the first peer that fails to open and keeps its error; isValid()
        // then returns false.
        if (!l.peer->open()) {
            m_error = l.peer->errorString();
            return;
        }
        // The peer's own notifier would compete for the bytes.
        l.peer->setReading(false);
    }
}

bool TimedReaderLines::sendCard(int index, int card)
{
    Line &l = line(index);
    // A failed write leaves no stamp, so the sent list holds only frames that were written.
    if (!l.peer->sendCard(card))
        return false;
    l.sent.push_back(BenchClock::now());
    return true;
}

void TimedReaderLines::clearStamps()
{
    for (Line &l : m_lines) {
        l.sent.clear();
        l.answered.clear();
        l.released.clear();
        l.frame.clear();
        l.statusQueries = 0;
    }
}

void TimedReaderLines::pumpUntil(BenchClock::time_point deadline, const std::function<bool()> &done)
{
    // Descriptor i belongs to m_lines[i]; the read loop below relies on this pairing.
    std::vector<pollfd> fds;
    for (const Line &l : m_lines)
        fds.push_back({l.peer->masterDescriptor(), POLLIN, 0});
    // With no done() given, the loop pumps until the deadline.
    while (!(done && done())) {
        const auto left = deadline - BenchClock::now();
        if (left <= BenchClock::duration::zero())
            return;
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        // For example, 1.5 s left becomes {1, 500000000}.
        const timespec timeout{time_t(ns / 1000000000), long(ns % 1000000000)};
        const int n = ::ppoll(fds.data(), fds.size(), &timeout, nullptr);
        // An interrupted wait goes round the loop again with the time still left; any other poll
        // error ends pumping early.
        if (n < 0 && errno != EINTR)
            return;
        for (size_t i = 0; n > 0 && i < fds.size(); ++i) {
            if (fds[i].revents & POLLIN)
                readLine(m_lines[i]);
        }
    }
}

void TimedReaderLines::readLine(Line &l)
{
    char buffer[256];
    // A single read of at most 256 bytes; any bytes still waiting wake the next ppoll().
    const ssize_t n = ::read(l.peer->masterDescriptor(), buffer, sizeof buffer);
    // All bytes from this read share one stamp, taken after the read returns.
    const BenchClock::time_point at = BenchClock::now();
    for (ssize_t i = 0; i < n; ++i) {
        const char byte = buffer[i];
        if (l.frame.isEmpty()) {
            // Bytes before a frame's opening FF are skipped, so the reader gets back in step after
            // noise.
            if (byte != '\xFF')
                continue;
            l.frameStart = at;
        }
        l.frame.append(byte);
        // The station's frames here are FF, 7E, text, 7E, FF; their texts hold no FF.
        if (l.frame.size() >= 5 && l.frame.endsWith("\x7E\xFF"))
            finishFrame(l);
        else if (l.frame.size() > 32)
            l.frame.clear();
    }
}

void TimedReaderLines::finishFrame(Line &l)
{
    // Strips the two leading and two trailing framing bytes; a seven-byte frame gives its middle
    // three bytes.
    const QByteArray text = l.frame.mid(2, l.frame.size() - 4);
    l.frame.clear();
    // On a ZT line, any other text is ignored.
    if (l.peer->line() == ReaderPeer::Line::Zt) {
        if (text == "~P1" || text == "~-")
            l.answered.push_back(l.frameStart);
        else if (text.startsWith("~Y"))
            l.released.push_back(l.frameStart);
        return;
    }
    // A PL reader beeps first for every card it reports; it has no other answer.
    if (text == "~0") {
        l.answered.push_back(l.frameStart);
    } else if (text == "~R") {
        l.released.push_back(l.frameStart);
    } else if (text == "~?") {
        // Each query is counted, whether it is answered or not.
        ++l.statusQueries;
        if (l.answersStatus)
            l.peer->sendStatus(0xF0);
    }
}
