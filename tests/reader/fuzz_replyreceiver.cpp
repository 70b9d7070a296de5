// Fuzz target for the reply receiver: arbitrary bytes must never crash it, and
// every event it raises must stand for a well-formed frame that has just ended
// in the input, with the values that frame carries.
//
// Input: the first byte picks the line (bit 0) and how often the silence timer
// fires (bits 1..7: reset before every n-th byte, 0 never); the rest is fed.

#include "replyreceiver.h"

#include <cstdint>
#include <cstdlib>

namespace {

struct Event
{
    enum Kind { None, Card, Bypass, Powerup, Status, Identify, Ack } kind = None;
    int a = 0, b = 0, c = 0;
};

struct Recorder final : ReplyListener
{
    int count = 0;
    Event last;
    void record(Event::Kind kind, int a = 0, int b = 0, int c = 0)
    {
        ++count;
        last = Event{kind, a, b, c};
    }
    void cardRead(int flag, int maker, int code) override { record(Event::Card, flag, maker, code); }
    void bypassChanged(int state) override { record(Event::Bypass, state); }
    void poweredUp() override { record(Event::Powerup); }
    void statusReplied(int status) override { record(Event::Status, status); }
    void identified() override { record(Event::Identify); }
    void acknowledged() override { record(Event::Ack); }
};

// The event a frame with these data bytes stands for on this line.
Event expectedEvent(bool zt, uint8_t flag, const uint8_t *data, int count)
{
    if (count == 5)
        return {Event::Card, flag, data[0] * 256 + data[1], (data[2] << 16) | (data[3] << 8) | data[4]};
    if (count != 1)
        return {};
    const uint8_t d = data[0];
    if (d == 'P') return {Event::Bypass, 0};
    if (d == 'p') return {Event::Bypass, 1};
    if (d == 'R') return {Event::Powerup};
    if (!zt && d >= 0xF0) return {Event::Status, d};
    if (zt && d == '0') return {Event::Identify};
    if (zt && (d == 'B' || d == 'G')) return {Event::Ack};
    return {};
}

// Whether a frame of length byte L ends at index end, after the last reset,
// and stands for the event raised.
bool frameEndsHere(const uint8_t *bytes, size_t end, size_t from, bool zt, uint8_t length, const Event &event)
{
    const size_t total = size_t(length) + 3;
    if (end + 1 < from + total)
        return false;
    const uint8_t *f = bytes + end + 1 - total;
    const uint8_t start = f[0];
    if ((start != 0xE5 && start != 0xF5 && start != 0xD5) || f[1] != length || f[total - 1] != uint8_t(start + 5))
        return false;
    const int dataCount = length - 1;
    uint8_t sum = 0;
    for (int i = 0; i < dataCount; ++i)
        sum = uint8_t(sum + f[2 + i]);
    const uint8_t check = f[2 + dataCount];
    if (zt ? uint8_t(sum + check) != 0 : sum != check)
        return false;
    const Event want = expectedEvent(zt, start, f + 2, dataCount);
    return want.kind == event.kind && want.a == event.a && want.b == event.b && want.c == event.c;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const bool zt = data[0] & 1;
    const size_t stride = data[0] >> 1;
    const uint8_t *bytes = data + 1;
    const size_t count = size - 1;

    Recorder recorder;
    ReplyReceiver receiver(recorder);
    receiver.setLine(zt ? ReaderLine::Zt : ReaderLine::Pl);
    size_t lastReset = 0;
    for (size_t i = 0; i < count; ++i) {
        if (stride != 0 && i != 0 && i % stride == 0) {
            receiver.reset();
            lastReset = i;
        }
        const int before = recorder.count;
        receiver.feed(bytes[i]);
        const int raised = recorder.count - before;
        if (raised == 0)
            continue;
        if (raised > 1)
            std::abort();
        if (!frameEndsHere(bytes, i, lastReset, zt, 0x02, recorder.last)
            && !frameEndsHere(bytes, i, lastReset, zt, 0x06, recorder.last))
            std::abort();
    }
    return 0;
}
