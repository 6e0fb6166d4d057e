#include "core/fw/FirmwareImageHeader.h"

#include <algorithm>
#include <cstring>

namespace {

// The marker text and the binary tag after it. Every image made for these
// drivers carries exactly these 32 bytes; change them and no image is found.
constexpr std::array<uint8_t, FirmwareImageHeader::kMarkerSize> kMarker = {
    'K',  'O',  'R',  'V',  'A',  'N',  'I',  '-',  'D',  'R',  'I',  'V',  'E',  'R',  'N',  'O',
    0x5A, 0xC3, 0x17, 0x9E, 0x42, 0xB8, 0x06, 0xDD, 0x71, 0x2F, 0xE4, 0x88, 0x3B, 0x90, 0x65, 0xC1,
};

uint16_t ReadBe16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

uint32_t ReadBe32(const uint8_t* p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16)
           | (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

void WriteBe16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

void WriteBe32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

}  // namespace

const std::array<uint8_t, FirmwareImageHeader::kMarkerSize>& FirmwareImageMarker() { return kMarker; }

std::optional<FirmwareImageHeader> FindFirmwareImageHeader(const uint8_t* data, size_t size)
{
    if (data == nullptr || size < FirmwareImageHeader::kSize)
        return std::nullopt;
    // Only a marker that leaves room for the whole header counts: a match that
    // starts after size - kSize cannot fit inside this search range.
    const uint8_t* const searchEnd = data + (size - FirmwareImageHeader::kSize) + FirmwareImageHeader::kMarkerSize;
    const uint8_t* const hit = std::search(data, searchEnd, kMarker.begin(), kMarker.end());
    if (hit == searchEnd)
        return std::nullopt;
    FirmwareImageHeader header;
    header.offset = static_cast<size_t>(hit - data);
    header.powerId = ReadBe16(hit + 33);
    header.version = ReadBe16(hit + 35);
    header.hasBuildTime = hit[32] != 1;
    header.buildTime = header.hasBuildTime ? ReadBe32(hit + 37) : 0;
    return header;
}

std::vector<uint8_t> BuildDriverFirmwareImage(const DriverImageSpec& params)
{
    if (params.headerOffset > params.size || params.size - params.headerOffset < FirmwareImageHeader::kSize)
        return {};
    std::vector<uint8_t> image(params.size);
    // Filler that looks like code but can never contain the marker: the marker
    // starts with 'K' (0x4B) and the filler never produces that byte.
    uint32_t state = 0x2545F491u ^ (static_cast<uint32_t>(params.powerId) << 16) ^ params.version;
    for (uint8_t& b : image) {
        state = state * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(state >> 24);
        if (b == kMarker[0])
            b = 0xFF;
    }
    uint8_t* h = image.data() + params.headerOffset;
    std::memcpy(h, kMarker.data(), kMarker.size());
    h[32] = params.buildTime ? 0 : 1;
    WriteBe16(h + 33, params.powerId);
    WriteBe16(h + 35, params.version);
    WriteBe32(h + 37, params.buildTime.value_or(0));
    return image;
}
