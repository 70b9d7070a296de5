/*
 * Parses reader replies one byte at a time: a start byte, a length byte, the data, then either a
 * separate check byte (PL) or a running sum that must come to zero (ZT), and finally an end byte
 * equal to the start byte plus 5. Accepted frames are dispatched by data length: 5 bytes are a
 * card read, 1 byte is an event or reply, and any other length is ignored. An unexpected byte
 * drops the partial frame, and that byte is not itself taken as a new start.
 */
#include "replyreceiver.h"

namespace {

bool isStartByte(uint8_t byte)
{
    return byte == 0xE5 || byte == 0xF5 || byte == 0xD5;
}

} // namespace

void ReplyReceiver::reset()
{
    m_state = State::Idle;
    m_remaining = 0;
}

void ReplyReceiver::feed(uint8_t byte)
{
    const bool zt = m_line == ReaderLine::Zt;
    switch (m_state) {
    case State::Idle:
        if (isStartByte(byte)) {
            m_start = byte;
            // For example, a start byte of E5 expects an end byte of EA.
            m_end = uint8_t(byte + 5);
            m_state = State::Length;
        }
        break;
    case State::Length:
        // PL lengths count the data bytes plus one; ZT lengths count the check byte too.
        if (byte == 0x02 || byte == 0x06 || (zt && byte == 0x7F)) {
            // With length 06, a PL frame has 5 data bytes followed by a check byte; a ZT frame has
            // 6 bytes, the last being the check byte, and all 6 must sum to 0 modulo 256.
            m_remaining = zt ? byte : uint8_t(byte - 1);
            m_stored = 0;
            m_sum = 0;
            m_state = State::Data;
        } else {
            reset();
        }
        break;
    case State::Data:
        m_buffer[m_stored++] = byte;
        m_sum = uint8_t(m_sum + byte);
        if (--m_remaining == 0) {
            if (!zt)
                m_state = State::Check;
            else if (m_sum == 0)
                m_state = State::Trailer;
            else
                reset();
        }
        break;
    case State::Check:
        if (byte == m_sum)
            m_state = State::Trailer;
        else
            reset();
        break;
    case State::Trailer:
        if (byte == m_end) {
            // Reset before telling the owner: a listener may send commands
            // or feed further bytes from its handler.
            const uint8_t count = zt ? uint8_t(m_stored - 1) : m_stored;
            reset();
            dispatch(m_buffer, count);
        } else {
            reset();
        }
        break;
    }
}

void ReplyReceiver::dispatch(const uint8_t *data, std::size_t count)
{
    if (count == 5) {
        // Big-endian: bytes 01 02 00 01 00 give maker 258 and code 256.
        const int maker = data[0] * 256 + data[1];
        const int code = data[2] * 65536 + data[3] * 256 + data[4];
        m_listener.cardRead(m_start, maker, code);
    } else if (count == 1) {
        dispatchSingle(data[0]);
    }
    // The 126 data bytes of a ZT frame with L = 7F carry nothing the station uses.
}

void ReplyReceiver::dispatchSingle(uint8_t byte)
{
    // P, p and R mean the same on both lines; what any other single byte means depends on the
    // line.
    switch (byte) {
    case 'P':
        m_listener.bypassChanged(0);
        return;
    case 'p':
        m_listener.bypassChanged(1);
        return;
    case 'R':
        m_listener.poweredUp();
        return;
    default:
        break;
    }
    if (m_line == ReaderLine::Pl) {
        if (byte >= 0xF0)
            m_listener.statusReplied(byte);
    } else if (byte == '0') {
        m_listener.identified();
    } else if (byte == 'B' || byte == 'G') {
        m_listener.acknowledged();
    }
}
