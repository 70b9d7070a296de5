#pragma once

#include <cstddef>
#include <cstdint>

// The two reader lines differ in how a reply frame is checked and which lengths exist.
enum class ReaderLine { Pl, Zt };

// What the receiver tells its owner once a reply frame has passed every check.
class ReplyListener
{
public:
    virtual ~ReplyListener() = default;
    virtual void cardRead(int flag, int maker, int code) = 0;
    virtual void bypassChanged(int state) = 0; // 0 pressed, 1 released
    virtual void poweredUp() = 0;
    virtual void statusReplied(int status) = 0; // PL: F0..FF after a status query
    virtual void identified() = 0;              // ZT: "0"
    virtual void acknowledged() = 0;            // ZT: "B" or "G"
};

// Receive state machine for reader reply frames: start byte, length, data,
// check, end byte. It holds no port and no timer: the owner feeds it the bytes
// as they come and resets it when the line stays silent too long.
class ReplyReceiver
{
public:
    explicit ReplyReceiver(ReplyListener &listener) : m_listener(listener) {}
    ReplyReceiver(const ReplyReceiver &) = delete;
    ReplyReceiver &operator=(const ReplyReceiver &) = delete;

    void setLine(ReaderLine line) { m_line = line; }
    ReaderLine line() const { return m_line; }

    void feed(uint8_t byte);
    void feed(const uint8_t *bytes, std::size_t count)
    {
        for (std::size_t i = 0; i < count; ++i)
            feed(bytes[i]);
    }
    void reset();
    // True between frames; a frame in progress needs the owner's silence timer.
    bool idle() const { return m_state == State::Idle; }

private:
    enum class State { Idle, Length, Data, Check, Trailer };

    void dispatch(const uint8_t *data, std::size_t count);
    void dispatchSingle(uint8_t byte);

    ReplyListener &m_listener;
    ReaderLine m_line = ReaderLine::Pl;
    State m_state = State::Idle;
    uint8_t m_remaining = 0;
    uint8_t m_sum = 0;
    uint8_t m_stored = 0;
    uint8_t m_start = 0;
    uint8_t m_end = 0;
    // Longest frame: a ZT frame with L = 7F stores 127 bytes.
    uint8_t m_buffer[128] = {};
};
