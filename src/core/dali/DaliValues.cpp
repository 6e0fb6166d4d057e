/*
 * Converts the raw bytes and words of DALI devices and gateways into numbers and display texts,
 * and typed box text back into bytes. Each function stands alone and keeps no state; most mask
 * their input to the bits they read before converting. The fade helpers share one bounds-checked
 * table lookup that shows an unknown code as its number in brackets.
 */
#include "core/dali/DaliValues.h"

#include <cmath>

double ArcToPercent(unsigned level)
{
    // Only the low byte counts, and 255 is not special-cased: it gives about 102.77. Level 128
    // gives 10^((127 × 3 / 253) − 1), about 3.21.
    const unsigned n = level & 0xFF;
    if (n == 0)
        return 0.0;
    return std::pow(10.0, (static_cast<double>(n) - 1.0) * 3.0 / 253.0 - 1.0);
}

unsigned MirekKelvin(unsigned value)
{
    const unsigned x = value & 0xFFFF;
    if (x == 0)
        return 65535;
    // Adding 0.5 before truncation rounds to the nearest whole number: 370 gives 2702.7 + 0.5, so
    // 2703.
    return static_cast<unsigned>(1000000.0 / x + 0.5);
}

unsigned KelvinRounded(unsigned mirek)
{
    const unsigned m = mirek & 0xFFFF;
    if (m == 0)
        return 65535;
    // The quotient is truncated before it is rounded to hundreds: 370 gives 2702, then (2702 + 50)
    // / 100 × 100 = 2700; 153 gives 6535, then 6500.
    return ((1000000u / m) + 50u) / 100u * 100u;
}

QString DeviceTypeLabel(int code)
{
    switch (code) {
    case 6:
        return QStringLiteral("单色");
    case 7:
        return QStringLiteral("开关");
    case 8:
    case 9:
        return QStringLiteral("色温");
    case 10:
    case 11:
        return QStringLiteral("RGBWAF");
    case 12:
    case 13:
        return QStringLiteral("RGBWxy");
    default:
        return QStringLiteral("不支持");
    }
}

QString VersionLabel(int version) { return version == 8 ? QStringLiteral("DALI2.0") : QStringLiteral("DALI1.0"); }

QString RandomAddressText(uint8_t high, uint8_t middle, uint8_t low)
{
    // Bytes 0x12, 0x34 and 0x56 give "0x123456".
    return QString::asprintf("0x%06x",
                             (static_cast<unsigned>(high) << 16) | (static_cast<unsigned>(middle) << 8) | low);
}

QString LevelText(int level)
{
    return QString::asprintf("%d(%.2f%%)", level, ArcToPercent(static_cast<unsigned>(level)));
}

QString PercentText(int level) { return QString::asprintf("%.2f%%", ArcToPercent(static_cast<unsigned>(level))); }

QString MaskLevelText(int level) { return QStringLiteral("Mask[%1]").arg(level); }

const std::array<const char*, 16> FadeTimeLabels = {
    "<0.7 s[0]", "0.7 s[1]",  "1.0 s[2]",   "1.4 s[3]",   "2.0 s[4]",   "2.8 s[5]",   "4.0 s[6]",   "5.6 s[7]",
    "8.0 s[8]",  "11.3 s[9]", "16.0 s[10]", "22.6 s[11]", "32.0 s[12]", "45.2 s[13]", "64.0 s[14]", "90.5 s[15]",
};

const std::array<const char*, 16> FadeRateLabels = {
    "[0]",
    "358 Steps/s[1]",
    "253 Steps/s[2]",
    "179 Steps/s[3]",
    "127 Steps/s[4]",
    "89 Steps/s[5]",
    "63 Steps/s[6]",
    "45 Steps/s[7]",
    "32 Steps/s[8]",
    "22 Steps/s[9]",
    "16 Steps/s[10]",
    "11.2 Steps/s[11]",
    "7.9 Steps/s[12]",
    "5.6 Steps/s[13]",
    "4.0 Steps/s[14]",
    "2.8 Steps/s[15]",
};

const std::array<int, 28> FastFadeMs = {0,   100, 100, 100, 100, 100, 200, 200, 200, 200, 300, 300, 300, 300,
                                        400, 400, 400, 400, 500, 500, 500, 500, 600, 600, 600, 600, 700, 700};

namespace {
QString OutOfTable(int code) { return QStringLiteral("[%1]").arg(code); }

template <size_t N>
QString TableText(const std::array<const char*, N>& table, int code)
{
    // The sign check comes first, so the size_t cast never turns a negative code into a huge
    // index; code 16 on a 16-entry table gives "[16]".
    if (code < 0 || static_cast<size_t>(code) >= N)
        return OutOfTable(code);
    return QString::fromUtf8(table[static_cast<size_t>(code)]);
}
}  // namespace

QString FadeTimeText(int code) { return TableText(FadeTimeLabels, code); }

QString FadeRateText(int code) { return TableText(FadeRateLabels, code); }

QString FastFadeText(int code)
{
    // Code 0 is answered before the table is used, so FastFadeMs[0] is never shown. Code 5 gives
    // "100 ms[5]".
    if (code == 0)
        return QStringLiteral("<25ms [0]");
    if (code < 0 || static_cast<size_t>(code) >= FastFadeMs.size())
        return OutOfTable(code);
    return QStringLiteral("%1 ms[%2]").arg(FastFadeMs[static_cast<size_t>(code)]).arg(code);
}

const std::array<const char*, 16> ExtendedFadeBaseLabels = {"1", "2",  "3",  "4",  "5",  "6",  "7",  "8",
                                                            "9", "10", "11", "12", "13", "14", "15", "16"};

const std::array<const char*, 5> ExtendedFadeMultiplierLabels = {"-", "100ms", "1s", "10s", "1min"};

std::optional<QString> ExtendedFadeText(uint8_t value)
{
    // base runs from 1 to 16 out of the low nibble; bit 7 is masked off, so 0x95 reads like 0x15.
    const int base = (value & 0x0F) + 1;
    switch ((value >> 4) & 0x07) {
    case 0:
        return QStringLiteral("fast");
    case 1:
        // Each case scales base to milliseconds and shows seconds: 0x1F gives 1600 ms, "1.6s";
        // 0x25 gives "6.0s".
        return QString::asprintf("%.1fs", base * 100 / 1000.0);
    case 2:
        return QString::asprintf("%.1fs", base * 1000 / 1000.0);
    case 3:
        return QString::asprintf("%.1fs", base * 10000 / 1000.0);
    case 4:
        // The fifth multiplier shows the base count alone: 0x43 gives "4".
        return QString::number(base);
    default:
        return std::nullopt;
    }
}

TransferStatus DecodeTransferStatus(uint8_t byte0, uint8_t byte1)
{
    TransferStatus s;
    s.target = byte0;
    // The low nibble is the kind, bit 4 is failed and bit 5 is busy, the inverse of
    // TransferStatusByte1; bits 6 and 7 are dropped. byte1 0x21 gives kind 1, busy, not failed.
    s.kind = byte1 & 0x0F;
    s.failed = (byte1 & 0x10) != 0;
    s.busy = (byte1 & 0x20) != 0;
    return s;
}

const std::array<const char*, 6> QueryStatusBitLabels = {"bit1:灯故障",   "bit2:灯启动",   "bit3:限制错误",
                                                         "bit4:渐变运行", "bit5:参数重置", "bit6:地址丢失"};

GatewayLineStatus DecodeGatewayStatus(uint16_t word)
{
    GatewayLineStatus s;
    // Word 0x1105 gives 5 devices, bus busy and scanning. Bits 13 to 15 are not kept, so encoding
    // a decoded word clears them.
    s.devicesFound = word & 0xFF;
    s.busBusy = (word & 0x0100) != 0;
    s.busError = (word & 0x0200) != 0;
    s.tooManyDevices = (word & 0x0400) != 0;
    s.assignmentTimeout = (word & 0x0800) != 0;
    s.scanning = (word & 0x1000) != 0;
    return s;
}

uint16_t EncodeGatewayStatus(const GatewayLineStatus& s)
{
    return static_cast<uint16_t>((s.devicesFound & 0xFF) | (s.busBusy ? 0x0100 : 0) | (s.busError ? 0x0200 : 0)
                                 | (s.tooManyDevices ? 0x0400 : 0) | (s.assignmentTimeout ? 0x0800 : 0)
                                 | (s.scanning ? 0x1000 : 0));
}

std::optional<int> ParseTypedByte(const QString& text, int max, EmptyTypedByte empty)
{
    // This check runs before the empty and numeric checks, so "08" gives 0, not 8, and any text of
    // two or more characters beginning with 0 is taken as 0 whatever follows. A single "0" goes
    // through toInt.
    if (text.size() >= 2 && text.startsWith(QLatin1Char('0')))
        return 0;
    if (text.isEmpty())
        return empty == EmptyTypedByte::Zero ? std::optional<int>(0) : std::nullopt;
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    // Negative input such as "-3" parses but is refused here, as is anything above max.
    if (!ok || value < 0 || value > max)
        return std::nullopt;
    return value;
}
