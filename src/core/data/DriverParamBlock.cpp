/*
 * Converts a DriverParamBlock to and from its byte image. A single field walk, Walk, serves both
 * directions through Layout, so the order of fields fixes every offset. Values are stored least
 * significant byte first. The full image is kSize3w bytes, and a family's block size chooses how
 * many leading bytes count. Settings comparisons take the bytes from kSettingsOffset on and ignore
 * the ones before it. UID, version and profile helpers format values for display.
 */
#include "core/data/DriverParamBlock.h"

#include <algorithm>
#include <cstring>

namespace {

// Walks the block in layout order, either writing fields into bytes or reading
// them back, so the offsets live in one place only.
class Layout {
public:
    Layout(uint8_t* bytes, int size, bool writing) : m_bytes(bytes), m_size(size), m_writing(writing) {}

    // Writes or reads one value least significant byte first; for example, a uint16_t of 0x1234 is
    // stored as 34 12. A field that does not fit within m_size is skipped but still advances the
    // offset, so later fields keep their positions.
    template <typename T>
    void field(T& value)
    {
        constexpr int width = static_cast<int>(sizeof(T));
        if (m_offset + width <= m_size) {
            if (m_writing) {
                uint64_t v = value;
                for (int i = 0; i < width; ++i)
                    m_bytes[m_offset + i] = static_cast<uint8_t>(v >> (8 * i));
            } else {
                uint64_t v = 0;
                for (int i = 0; i < width; ++i)
                    v |= static_cast<uint64_t>(m_bytes[m_offset + i]) << (8 * i);
                // Casts back to the field type, so only the low sizeof(T) bytes of v are used.
                value = static_cast<T>(v);
            }
        }
        m_offset += width;
    }

    // Array elements are walked in turn; an 8-byte UID array therefore takes 8 consecutive bytes.
    template <typename T, size_t N>
    void field(std::array<T, N>& values)
    {
        for (T& v : values)
            field(v);
    }

    int offset() const { return m_offset; }

private:
    uint8_t* m_bytes;
    int m_size;
    bool m_writing;
    int m_offset = 0;
};

// The call order is the byte layout, and the trailing numbers are byte offsets. Inserting,
// removing or resizing a field shifts every later offset in both directions.
template <typename Block>
void Walk(Block& b, Layout& l)
{
    l.field(b.PowerID);
    l.field(b.UID);
    l.field(b.FirmwareVersion);
    l.field(b.HardwareVersion);
    l.field(b.TemperatureEvents);
    l.field(b.OnTime);
    l.field(b.StartCounter);
    l.field(b.Reserved24);
    l.field(b.CurveSel);            // 26
    l.field(b.MaxDimmerThreshold);  // 28
    l.field(b.MinDimmerThreshold);  // 30
    l.field(b.DimField);            // 32
    l.field(b.DriverOnThreshold);   // 34
    l.field(b.DriverOffThreshold);  // 36
    l.field(b.OutputCurrent);       // 38, 40
    l.field(b.ExFunCtrl);           // 42
    l.field(b.OTP_StartDerate);     // 44
    l.field(b.OTP_EndDerate);
    l.field(b.OTP_Reductionlevel);
    l.field(b.OTP_AutoRecovery);
    l.field(b.NTC_StartDerateRes);  // 48
    l.field(b.NTC_EndDerateRes);
    l.field(b.NTC_ShutDownRes);
    l.field(b.NTC_Reductionlevel);  // 54
    l.field(b.NTC_NTCExInfo);       // 55
    l.field(b.NTC_NTCSensorBeta);   // 56
    l.field(b.NTC_NTCSensorR25);    // 58
    l.field(b.LS_ShutdownLevel);    // 60
    l.field(b.LS_StartupLevel);     // 62
    l.field(b.LS_HysteresisTime);   // 64
    l.field(b.Reserved65);          // 65
    l.field(b.SW_SegxLevel);        // 66..75
    l.field(b.TimerDim_DimMode);    // 76
    l.field(b.TimerDim_AverageOnTime);
    l.field(b.TimerDim_MidnightOffset);       // 78
    l.field(b.TimerDim_SegxLevel);            // 80..85
    l.field(b.TimerDim_SegHoldTime);          // 86..95
    l.field(b.TimerDim_SegFadeTime);          // 96..105
    l.field(b.TimerDim_AverageOnTimeEnable);  // 106
    l.field(b.CLO_Startintensity);            // 107
    l.field(b.CLO_ExpectedLEDlife);           // 108
    l.field(b.CLO_LEDburningTime);            // 112
    l.field(b.FirmwareBuildTime);             // 116
}

}  // namespace

std::array<uint8_t, DriverParamBlock::kSize3w> DriverParamBlock::toBytes() const
{
    std::array<uint8_t, kSize3w> out{};
    Layout layout(out.data(), kSize3w, true);
    // Walk needs a non-const block because the same walk also reads, so the const object is copied
    // before writing.
    DriverParamBlock copy = *this;
    Walk(copy, layout);
    return out;
}

QByteArray DriverParamBlock::toByteArray(int size) const
{
    const auto bytes = toBytes();
    // The size is clamped to 0..kSize3w; for example, -5 gives an empty array and any larger value
    // gives the full image.
    size = std::max(0, std::min(size, kSize3w));
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), size);
}

DriverParamBlock DriverParamBlock::fromBytes(const uint8_t* data, int size)
{
    DriverParamBlock block;
    std::array<uint8_t, kSize3w> buffer{};
    // Only the first size bytes are walked. Fields beyond them keep the defaults of a fresh
    // DriverParamBlock, and a null pointer reads as zeros.
    size = std::max(0, std::min(size, kSize3w));
    if (data && size > 0)
        std::memcpy(buffer.data(), data, static_cast<size_t>(size));
    Layout layout(buffer.data(), size, false);
    Walk(block, layout);
    return block;
}

DriverParamBlock DriverParamBlock::fromBytes(const QByteArray& bytes)
{
    return fromBytes(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<int>(bytes.size()));
}

QString ProfileName(unsigned curveSel)
{
    const QStringList names = ProfileNames();
    // A curveSel past the list gives "-". The list is rebuilt on each call.
    return curveSel < static_cast<unsigned>(names.size()) ? names.at(static_cast<int>(curveSel)) : QStringLiteral("-");
}

QStringList ProfileNames()
{
    return {QStringLiteral("Linear profile/Dim-to-Off(Default)"),
            QStringLiteral("Linear profile/Dim-to-min without off"), QStringLiteral("log profile/Dim-to-Off"),
            QStringLiteral("log profile/Dim-to-min without off"), QStringLiteral("User Defined")};
}

// Needs 8 readable bytes. Each byte becomes two uppercase hex digits, first byte first; for
// example, 01 AB ... gives "01AB...".
QString FormatUid(const uint8_t* uid8)
{
    QString out;
    out.reserve(16);
    for (int i = 0; i < 8; ++i)
        out += QStringLiteral("%1").arg(uid8[i], 2, 16, QLatin1Char('0')).toUpper();
    return out;
}

QString FormatUid(const std::array<uint8_t, 8>& uid) { return FormatUid(uid.data()); }

// The high byte is the major number and the low byte the minor, both printed in decimal: 0x0203
// gives "2.3" and 0x010A gives "1.10".
QString FormatVersion(uint16_t version) { return QStringLiteral("%1.%2").arg(version >> 8).arg(version & 0xFF); }

bool SameSettings4w(const DriverParamBlock& a, const DriverParamBlock& b)
{
    // Compares only the bytes from kSettingsOffset up to the four-wire block size, so identity and
    // counter bytes before the offset do not count.
    return SettingsBytes4w(a) == SettingsBytes4w(b);
}

bool SameSettings3w(const DriverParamBlock& a, const DriverParamBlock& b)
{
    return SettingsBytes3w(a) == SettingsBytes3w(b);
}

QByteArray SettingsBytes4w(const DriverParamBlock& block)
{
    return block.toByteArray(DriverParamBlock::kSize4w).mid(DriverParamBlock::kSettingsOffset);
}

QByteArray SettingsBytes3w(const DriverParamBlock& block)
{
    return block.toByteArray(DriverParamBlock::kSize3w).mid(DriverParamBlock::kSettingsOffset);
}

int BlockSize(ProgrammerFamily family)
{
    return family == ProgrammerFamily::FourWire ? DriverParamBlock::kSize4w : DriverParamBlock::kSize3w;
}

// Matches the length of the bytes that SettingsBytes returns for the same family.
int SettingsSize(ProgrammerFamily family) { return BlockSize(family) - DriverParamBlock::kSettingsOffset; }

QByteArray SettingsBytes(const DriverParamBlock& block, ProgrammerFamily family)
{
    return block.toByteArray(BlockSize(family)).mid(DriverParamBlock::kSettingsOffset);
}

bool SameSettings(const DriverParamBlock& a, const DriverParamBlock& b, ProgrammerFamily family)
{
    return SettingsBytes(a, family) == SettingsBytes(b, family);
}
