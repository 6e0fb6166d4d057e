// Feeds arbitrary bytes to the driver firmware image header search, as a user's
// ".bin" file would reach it. Checks what the search promises: the header it
// finds starts with the marker and lies wholly inside the image, and no earlier
// position holds a complete header.
#include "core/fw/FirmwareImageHeader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A copy of exactly `size` bytes, so that ASan notices any read past the end.
    std::vector<uint8_t> image(data, data + size);
    const auto header = FindFirmwareImageHeader(image.data(), image.size());
    if (!header)
        return 0;
    const auto& marker = FirmwareImageMarker();
    if (header->offset + FirmwareImageHeader::kSize > size)
        std::abort();
    if (std::memcmp(image.data() + header->offset, marker.data(), marker.size()) != 0)
        std::abort();
    if (header->offset > 0) {
        // Nothing before it may hold a complete header.
        const auto earlier = FindFirmwareImageHeader(image.data(), header->offset + FirmwareImageHeader::kSize - 1);
        if (earlier)
            std::abort();
    }
    return 0;
}
