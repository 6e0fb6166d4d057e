// make-driver-image: writes a driver firmware image (filler bytes standing for
// code plus the firmware header) for a given model, version and build time.
// The images are stand-ins for the maker's firmware, for trying the firmware
// update pages against the simulator or a test bench.

#include "core/data/SafeFile.h"
#include "core/fw/FirmwareImageHeader.h"

#include <QByteArray>
#include <QString>

#include <charconv>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>

namespace {

// Prints the usage text to stderr, with the size limit taken from
// FirmwareImageHeader::kMaxImageSize; `main` calls it for --help (exit 0) and after any argument
// error (exit 2).
void Usage()
{
    std::fprintf(stderr,
                 "usage: make-driver-image --power-id N --version MAJOR.MINOR [--build-time SECONDS|now|none]\n"
                 "                         [--size BYTES] [--header-offset BYTES] -o FILE.bin\n"
                 "  --build-time  seconds since 1970-01-01 UTC (default: now); none writes no build time\n"
                 "  --size        image size in bytes (default 8192, at most %zu)\n"
                 "  --header-offset  where the header goes (default 256)\n",
                 FirmwareImageHeader::kMaxImageSize);
}

// Succeeds only when the whole text is one number that fits in T, so an empty string, "12x", a
// leading '+' or an out-of-range value all fail.
template <typename T>
bool ParseNumber(std::string_view text, T& out)
{
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

// Packs MAJOR into the high byte and MINOR into the low byte: "1.2" gives 0x0102 = 258. Everything
// after the first dot must parse as one number, so "1.2.3" fails, as does a part above 255.
bool ParseVersion(std::string_view text, uint16_t& out)
{
    const size_t dot = text.find('.');
    unsigned major = 0;
    unsigned minor = 0;
    if (dot == std::string_view::npos || !ParseNumber(text.substr(0, dot), major)
        || !ParseNumber(text.substr(dot + 1), minor) || major > 255 || minor > 255)
        return false;
    out = static_cast<uint16_t>((major << 8) | minor);
    return true;
}

}  // namespace

int main(int argc, char* argv[])
{
    DriverImageSpec params;
    // The build time defaults to the current time cut to 32 bits; "--build-time now" keeps this
    // value and "none" clears it.
    params.buildTime = static_cast<uint32_t>(std::time(nullptr));
    bool havePowerId = false;
    bool haveVersion = false;
    std::string output;
    // Each option takes the next argument as its value, and the ++i at the loop's end skips over
    // it, so ok starts false whenever no value follows.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool hasValue = i + 1 < argc;
        const std::string_view value = hasValue ? std::string_view(argv[i + 1]) : std::string_view();
        bool ok = hasValue;
        if (arg == "--power-id") {
            ok = ok && ParseNumber(value, params.powerId);
            // A repeated option is accepted, and the last occurrence decides both the value and
            // the flag.
            havePowerId = ok;
        } else if (arg == "--version") {
            ok = ok && ParseVersion(value, params.version);
            haveVersion = ok;
        } else if (arg == "--build-time") {
            if (value == "none") {
                // The value is checked against "none" and "now" before the missing-value test, but
                // an empty value falls through to ParseNumber, which is never reached because ok
                // is already false.
                params.buildTime.reset();
            } else if (value != "now") {
                uint32_t seconds = 0;
                ok = ok && ParseNumber(value, seconds);
                params.buildTime = seconds;
            }
        } else if (arg == "--size") {
            ok = ok && ParseNumber(value, params.size);
        } else if (arg == "--header-offset") {
            ok = ok && ParseNumber(value, params.headerOffset);
        } else if (arg == "-o" || arg == "--output") {
            output = std::string(value);
        } else if (arg == "-h" || arg == "--help") {
            Usage();
            return 0;
        } else {
            ok = false;
        }
        if (!ok) {
            std::fprintf(stderr, "make-driver-image: bad or missing value for %s\n", argv[i]);
            Usage();
            return 2;
        }
        ++i;
    }
    if (!havePowerId || !haveVersion || output.empty()) {
        Usage();
        return 2;
    }
    // An oversized image is only warned about and is still built and written.
    if (params.size > FirmwareImageHeader::kMaxImageSize)
        std::fprintf(stderr, "make-driver-image: warning: %zu bytes is more than the tool accepts (%zu)\n", params.size,
                     FirmwareImageHeader::kMaxImageSize);
    const std::vector<uint8_t> image = BuildDriverFirmwareImage(params);
    // An empty result means the header does not fit at the offset within the size.
    if (image.empty()) {
        std::fprintf(stderr, "make-driver-image: the %zu-byte header does not fit at offset %zu of %zu bytes\n",
                     FirmwareImageHeader::kSize, params.headerOffset, params.size);
        return 2;
    }
    QString error;
    const QByteArray bytes(reinterpret_cast<const char*>(image.data()), static_cast<qsizetype>(image.size()));
    // Write failures exit with 1, apart from the 2 used for argument and layout errors.
    if (!WriteFileAtomically(QString::fromStdString(output), bytes, &error)) {
        std::fprintf(stderr, "make-driver-image: %s\n", qPrintable(error));
        return 1;
    }
    // Unpacks the version the way ParseVersion packed it: 258 prints as 1.2.
    std::printf("make-driver-image: %s: PowerID %u, version %u.%u, %zu bytes\n", output.c_str(),
                unsigned(params.powerId), unsigned(params.version >> 8), unsigned(params.version & 0xFF), image.size());
    return 0;
}
