#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <optional>

// The vocabulary every DALI page shares: how a device behind a gateway is
// addressed, how levels, fades and colour temperatures are converted, and the
// texts they are shown with.

namespace Dali {

// A level byte of 255 holds no value.
constexpr uint8_t kNoLevel = 255;
// A 16-bit colour temperature of 0xFFFF holds no value.
constexpr uint16_t kNoMirek = 0xFFFF;
// Colour types of a stored level: a colour temperature, an RGBWAF colour, none.
constexpr uint8_t kColourTypeTc = 0x20;
constexpr uint8_t kColourTypeRgbwaf = 0x80;
constexpr uint8_t kColourTypeNone = 255;
// Short address of "every device of the line" within a channel.
constexpr int kBroadcastShortAddress = 80;

inline const QString kMaskText = QStringLiteral("MASK");

}  // namespace Dali

// Device address byte: (channel index × 100 + short address) modulo 256. Channel
// index 0 gives 0..63, index 1 gives 100..163; short address 80 is the whole line.
constexpr uint8_t DeviceTarget(int channelIndex, int shortAddress)
{
    return static_cast<uint8_t>((channelIndex * 100 + shortAddress) & 0xFF);
}

// Arc power level (low 8 bits) in percent on the logarithmic curve: 0 gives 0,
// 1 gives 0.1, 254 gives 100.
double ArcToPercent(unsigned level);

// Mirek to kelvin and kelvin to mirek alike (low 16 bits): 1000000 / x rounded,
// 65535 for 0. The result can exceed 16 bits for x below 16.
unsigned MirekKelvin(unsigned value);

// Kelvin of a mirek value (low 16 bits) rounded to whole hundreds; 65535 for 0.
unsigned KelvinRounded(unsigned mirek);

// "单色", "开关", "色温", "RGBWAF", "RGBWxy" or "不支持" for a device type code.
QString DeviceTypeLabel(int code);
// "DALI2.0" for version byte 8, "DALI1.0" for any other.
QString VersionLabel(int version);
// "0x%06x" of the three random address bytes, most significant first.
QString RandomAddressText(uint8_t high, uint8_t middle, uint8_t low);
// "%d(%.2f%%)": a level with its percentage.
QString LevelText(int level);
// "%.2f%%": the percentage of a level alone.
QString PercentText(int level);
// "Mask[%d]": a level box that holds no value.
QString MaskLevelText(int level);

// Fade time (codes 0..15) and fade rate (codes 0..15) labels, exactly as shown.
extern const std::array<const char*, 16> FadeTimeLabels;
extern const std::array<const char*, 16> FadeRateLabels;
// Milliseconds shown for fast fade time codes 0..27.
extern const std::array<int, 28> FastFadeMs;

// The label of a fade time or fade rate code; a code outside the table (as a
// record from a gateway may hold) shows as "[%d]".
QString FadeTimeText(int code);
QString FadeRateText(int code);
// "<25ms [0]" for 0, "%d ms[%d]" for 1..27, "[%d]" outside the table.
QString FastFadeText(int code);

// Entries of the extended fade base list ("1".."16") and multiplier list.
extern const std::array<const char*, 16> ExtendedFadeBaseLabels;
extern const std::array<const char*, 5> ExtendedFadeMultiplierLabels;
// The time of an extended fade byte (0MMMBBBB): "fast", "%.1fs" or "%d"; no
// text for multipliers 5 to 7 (the box keeps what it showed).
std::optional<QString> ExtendedFadeText(uint8_t value);

// Kinds of the parameter transfer between the gateway and a device.
enum class TransferKind : uint8_t { ReadDevice = 1, SaveDevice = 2, ReadBackup = 3, SaveBackup = 4 };
// The 16-bit request of a transfer: the device in the low byte, the kind in the high byte.
constexpr uint16_t TransferRequest(uint8_t target, TransferKind kind)
{
    return static_cast<uint16_t>((static_cast<unsigned>(kind) << 8) | target);
}

// The two status bytes of a transfer, decoded.
struct TransferStatus {
    uint8_t target = 0;  // box "地址"
    int kind = 0;        // box "命令"
    bool failed = false;
    bool busy = false;
    QString stateText() const { return busy ? QStringLiteral("Busy") : QStringLiteral("Idle"); }     // "状态"
    QString resultText() const { return failed ? QStringLiteral("错误") : QStringLiteral("正常"); }  // "结果"
};
TransferStatus DecodeTransferStatus(uint8_t byte0, uint8_t byte1);
// The bytes a gateway reports for a transfer.
constexpr uint8_t TransferStatusByte1(int kind, bool failed, bool busy)
{
    return static_cast<uint8_t>((kind & 0x0F) | (failed ? 0x10 : 0) | (busy ? 0x20 : 0));
}

// Captions of bits 1..6 of a device's answer to QUERY STATUS.
extern const std::array<const char*, 6> QueryStatusBitLabels;

// One line's status word from the gateway, decoded.
struct GatewayLineStatus {
    int devicesFound = 0;  // bits 0-7
    bool busBusy = false;  // bit 8
    bool busError = false;
    bool tooManyDevices = false;     // bit 10: scan error, more than 64 devices
    bool assignmentTimeout = false;  // bit 11
    bool scanning = false;           // bit 12

    QString busText() const { return busBusy ? QStringLiteral("忙") : QStringLiteral("空闲"); }
    QString scanText() const { return scanning ? QStringLiteral("扫描中") : QStringLiteral("扫描完成"); }
    static QString errorText(bool error) { return error ? QStringLiteral("错误") : QStringLiteral("正常"); }
};
GatewayLineStatus DecodeGatewayStatus(uint16_t word);
uint16_t EncodeGatewayStatus(const GatewayLineStatus& status);

// An input preset word: the address in the high byte, the command in the low
// byte; 0xFFFF when the preset is not used.
constexpr uint16_t kUnusedPreset = 0xFFFF;
constexpr uint16_t PresetWord(uint8_t address, uint8_t command)
{
    return static_cast<uint16_t>((address << 8) | command);
}

// A byte typed into a box that takes 0..255 (or 0..254 for a level): two or
// more characters starting with "0" give 0; a decimal number within the limit
// is taken; anything else gives no value (the box shows its value again).
// An emptied box gives 0 in the level boxes (scenes, thresholds); the gateway's
// address and preset boxes refuse it, so that an empty box never stands for 0.
enum class EmptyTypedByte { Zero, Refused };
std::optional<int> ParseTypedByte(const QString& text, int max, EmptyTypedByte empty = EmptyTypedByte::Zero);
