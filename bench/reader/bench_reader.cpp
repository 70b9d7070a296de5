// Receive path figures: the reply receiver alone, and card frames through a
// pseudo-terminal into the reader driver, with the heap allocations they cost.

#include "readerpeer.h"
#include "replyreceiver.h"
#include "rfidreader.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

// Bumped by the replacement operator new below on every call; each bench reads it before and after
// its loop, and the difference is the heap allocations that loop cost.
std::atomic<long> allocations{0};

// Counts cardRead calls and ignores every other callback, so the receiver bench times the
// receiver's own parsing and little else.
struct CountingListener final : ReplyListener
{
    long cards = 0;
    void cardRead(int, int, int) override { ++cards; }
    void bypassChanged(int) override {}
    void poweredUp() override {}
    void statusReplied(int) override {}
    void identified() override {}
    void acknowledged() override {}
};

void benchReceiver()
{
    // The same nine bytes that the driver bench below sends twenty times per burst.
    const uint8_t frame[9] = {0xE5, 0x06, 0x00, 0x12, 0x00, 0x03, 0xE7, 0xFC, 0xEA};
    // Five million frames of nine bytes are 45,000,000 bytes, the divisor of the ns-per-byte
    // figure.
    const long frames = 5'000'000;
    CountingListener listener;
    ReplyReceiver receiver(listener);
    QElapsedTimer t;
    t.start();
    const long before = allocations;
    for (long i = 0; i < frames; ++i)
        receiver.feed(frame, sizeof frame);
    const double ns = double(t.nsecsElapsed());
    std::printf("receiver: %ld frames, %.2f ns per byte, %ld heap allocations\n", listener.cards,
                ns / double(frames * 9), allocations - before);
}

void benchDriver()
{
    ReaderPeer peer(ReaderPeer::Line::Pl);
    if (!peer.open()) {
        std::printf("driver: no pseudo-terminal: %s\n", qPrintable(peer.errorString()));
        return;
    }
    TRfidReader reader;
    reader.ApplyPortSettings();
    reader.SetDevice(peer.devicePath());
    if (!reader.SetConnected(true)) {
        std::printf("driver: %s\n", qPrintable(reader.LastError().text()));
        return;
    }
    long cards = 0;
    // The lambda runs on each OnCardCode emission; run() below spins the event loop until this
    // counter reaches its target.
    QObject::connect(&reader, &TRfidReader::OnCardCode, &reader, [&cards](int, int, int, int) { ++cards; });

    // Bursts of 20 frames, as a busy line would deliver them.
    QByteArray burst;
    for (int i = 0; i < 20; ++i)
        burst += QByteArray::fromHex("E5060012 0003E7FC EA");
    // Sends one 180-byte burst at a time and processes events until its 20 cards are counted, so
    // no burst overlaps the next.
    const auto run = [&](long bursts) {
        for (long b = 0; b < bursts; ++b) {
            const long target = cards + 20;
            peer.sendRaw(burst);
            while (cards < target)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
    };
    run(200); // warm up the event loop's own structures
    const long bursts = 5000;
    // Taken after the warm-up, so neither its allocations nor its time enter the figures.
    const long before = allocations;
    const long startCards = cards;
    QElapsedTimer t;
    t.start();
    run(bursts);
    const double ms = double(t.elapsed());
    const long frames = cards - startCards;
    std::printf("driver over a pseudo-terminal: %ld frames in %.0f ms, %.0f frames/s, %.3f heap allocations per frame\n",
                frames, ms, frames / (ms / 1000.0), double(allocations - before) / double(frames));
}

} // namespace

// Counts, then takes memory from malloc; a zero-byte request asks for one byte so a usable
// non-null pointer comes back, and a failed malloc throws bad_alloc as operator new must.
void *operator new(std::size_t size)
{
    ++allocations;
    if (void *p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

// Memory here came from malloc in the operator new above, so both deletes hand it to free.
void operator delete(void *p) noexcept
{
    std::free(p);
}

void operator delete(void *p, std::size_t) noexcept
{
    std::free(p);
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    benchReceiver();
    benchDriver();
    return 0;
}
