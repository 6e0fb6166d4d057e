#pragma once

// Host-side frames for driving the simulated programmer in tests, built here
// independently of the link's own code so that both sides are checked.

#include "core/link/Crc16.h"
#include "core/sim/SimFrame.h"

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace simtest {

using Report = SimFrame::Report;

// A request with the given parameter bytes from offset 6 on.
inline Report Request(uint8_t seq, uint8_t command, const std::vector<uint8_t>& params)
{
    Report r{};
    r[1] = 0xFB;
    r[2] = 0xFF;
    r[3] = seq;
    r[4] = static_cast<uint8_t>(7 + params.size());
    r[5] = command;
    for (size_t i = 0; i < params.size(); ++i)
        r[6 + i] = params[i];
    const uint8_t length = r[4];
    const uint16_t crc = Crc16Modbus(r.data() + 1, length - 2u);
    r[length - 1] = static_cast<uint8_t>(crc);
    r[length] = static_cast<uint8_t>(crc >> 8);
    return r;
}

inline void Le16(std::vector<uint8_t>& v, uint16_t x)
{
    v.push_back(static_cast<uint8_t>(x));
    v.push_back(static_cast<uint8_t>(x >> 8));
}
inline void Le32(std::vector<uint8_t>& v, uint32_t x)
{
    for (int i = 0; i < 4; ++i)
        v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}

inline Report ReadBlock(uint8_t seq, uint8_t command, uint8_t bank, uint8_t start, uint8_t n)
{
    return Request(seq, command, {bank, start, n});
}

inline Report WriteBlock(uint8_t seq, uint8_t command, uint8_t bank, uint8_t start, const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> p{bank, start, static_cast<uint8_t>(data.size())};
    p.insert(p.end(), data.begin(), data.end());
    return Request(seq, command, p);
}

// Begin of the 0x10 / 0x20 families: offset 6 = 0, 7-8 = kind, 9-12 = length.
inline Report Begin(uint8_t seq, uint8_t command, uint16_t kind, uint32_t length)
{
    std::vector<uint8_t> p{0};
    Le16(p, kind);
    Le32(p, length);
    return Request(seq, command, p);
}

inline Report Block(uint8_t seq, uint8_t command, uint32_t offset, const uint8_t* data, size_t n)
{
    std::vector<uint8_t> p{0, static_cast<uint8_t>(n), 0};
    Le32(p, offset);
    p.insert(p.end(), data, data + n);
    return Request(seq, command, p);
}

inline Report Finish(uint8_t seq, uint8_t command, uint16_t checksum)
{
    std::vector<uint8_t> p{0};
    Le16(p, checksum);
    return Request(seq, command, p);
}

inline uint16_t Sum16(const std::vector<uint8_t>& bytes)
{
    uint32_t sum = 0;
    for (uint8_t b : bytes)
        sum += b;
    return static_cast<uint16_t>(sum);
}

// True when the reply frame's own length and checksum hold.
inline bool ReplyIntact(const Report& r)
{
    const uint8_t length = r[4];
    if (length < 7 || length > 64)
        return false;
    const uint16_t crc = Crc16Modbus(r.data() + 1, length - 2u);
    return r[length - 1] == static_cast<uint8_t>(crc) && r[length] == static_cast<uint8_t>(crc >> 8);
}

}  // namespace simtest
