/*
 * Plays the programmer: handle accepts a request report, checks that the command is known to this
 * kind and that its length fits, then dispatch hands it to one handler per command, and every
 * accepted request gets exactly one reply. Programmer firmware, driver firmware and the stored
 * image each go through a Transfer that must be begun, filled with blocks and then finished;
 * finishing checks coverage and checksum and drops the transfer either way. Plugging, unplugging
 * or replugging a driver bumps a generation counter, so driver transfers begun before the change
 * fail. The programmer's configuration memory and the stored image record share one flags byte
 * that setState, writeBlock, imageBegin and imageFinish set and clear.
 */
#include "core/sim/SimProgrammer.h"

#include "core/fw/FirmwareImageHeader.h"
#include "core/sim/SimDefaults.h"

#include <algorithm>
#include <cstring>
#include <utility>

using SimFrame::Le16;
using SimFrame::Le32;
using SimFrame::PutLe16;
using SimFrame::PutLe32;
using SimFrame::Report;
using SimFrame::Request;

namespace {

constexpr uint8_t kStatusDone = 1;
constexpr uint8_t kStatusFailed = 0;

// The frame length a request of this command must have; -1 for commands the
// firmware does not know.
int ExpectedLength(const Request& r)
{
    const Report& p = r.report;
    switch (r.command) {
    case 0x01:
    case 0x10:
    case 0x20:
        return 14;
    case 0x11:
    case 0x21:
    case 0x36:
        return p[7] + 14;
    case 0x12:
    case 0x22:
    case 0x30:
    case 0x32:
    case 0x34:
        return 10;
    case 0x31:
    case 0x33:
        return p[8] + 10;
    case 0x35:
        return 22;
    case 0x37:
        return p[7] + 9;
    case 0x38:
        return 7;
    default:
        return -1;
    }
}

Report Reply(const Request& r, std::initializer_list<uint8_t> body)
{
    return SimFrame::BuildReply(r.sequence, r.command, body.begin(), body.size());
}

// Wraps modulo 65536: 300 bytes of 0xFF add to 76500, giving 10964.
uint16_t Sum16(const std::vector<uint8_t>& bytes)
{
    uint32_t sum = 0;
    for (uint8_t b : bytes)
        sum += b;
    return static_cast<uint16_t>(sum);
}

}  // namespace

bool SimProgrammer::Transfer::begin(uint32_t length, uint32_t limit)
{
    // Reset first, so a rejected begin leaves no active transfer behind.
    active = false;
    bytes.clear();
    written.clear();
    writtenCount = 0;
    // Flash is written in 32-bit words: the image arrives padded to a multiple of 4.
    if (length == 0 || length > limit || length % 4 != 0)
        return false;
    // Bytes that are never sent stay 0xFF, as erased flash does.
    bytes.assign(length, 0xFF);
    written.assign(length, 0);
    active = true;
    return true;
}

bool SimProgrammer::Transfer::block(uint32_t offset, const uint8_t* data, size_t n)
{
    // Written so that offset + n cannot overflow; a block must lie wholly inside the image.
    if (!active || n == 0 || n > kMaxBlock || offset > bytes.size() || bytes.size() - offset < n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        bytes[offset + i] = data[i];
        // Rewriting a byte is allowed and the last write wins, but it is counted once, so
        // writtenCount is the number of distinct bytes covered.
        if (!written[offset + i]) {
            written[offset + i] = 1;
            ++writtenCount;
        }
    }
    return true;
}

bool SimProgrammer::Transfer::complete(uint16_t expected) const
{
    // Needs every byte covered at least once and the byte sum to match: blocks 0..3 twice and 4..7
    // once complete an 8-byte image.
    return active && writtenCount == bytes.size() && Sum16(bytes) == expected;
}

SimProgrammer::SimProgrammer(SimProgrammerKind kind)
    : m_kind(kind),
      m_firmware(kind == SimProgrammerKind::FourWire ? SimDefaults::kFirmware4Wire : SimDefaults::kFirmware3Wire),
      m_hardware(kind == SimProgrammerKind::FourWire ? SimDefaults::kHardware4Wire : SimDefaults::kHardware3Wire)
{
    if (kind == SimProgrammerKind::ThreeWire) {
        // A programmer leaves the factory holding the default 3-wire configuration.
        const SimDriver sample(SimDriver::DefaultSpec3Wire());
        // The configuration is the first kConfigSize bytes of a default 3-wire driver's memory, so
        // it starts with that driver's PowerID.
        std::copy_n(sample.memory().begin(), kConfigSize, m_config.begin());
        m_image.flags = kFlagConfigValid;
    }
}

uint16_t SimProgrammer::productId() const
{
    return m_kind == SimProgrammerKind::FourWire ? SimDefaults::kProductId4Wire : SimDefaults::kProductId3Wire;
}

const char* SimProgrammer::productName() const
{
    return m_kind == SimProgrammerKind::FourWire ? SimDefaults::kProduct4Wire : SimDefaults::kProduct3Wire;
}

bool SimProgrammer::supports(uint8_t command) const
{
    // A 4-wire programmer knows only the firmware and driver-memory commands; 0x32..0x38 exist on
    // 3-wire programmers only.
    switch (command) {
    case 0x01:
    case 0x10:
    case 0x11:
    case 0x12:
    case 0x20:
    case 0x21:
    case 0x22:
    case 0x30:
    case 0x31:
        return true;
    case 0x32:
    case 0x33:
    case 0x34:
    case 0x35:
    case 0x36:
    case 0x37:
    case 0x38:
        return m_kind == SimProgrammerKind::ThreeWire;
    default:
        return false;
    }
}

void SimProgrammer::plugDriver(const SimDriverSpec& params)
{
    // The moved-from m_driver is always replaced or reset right after, so only m_lastDriver is
    // used later.
    if (m_driver)
        m_lastDriver = std::move(m_driver);
    m_driver.emplace(params);
    // The new generation makes driver transfers begun before the swap fail.
    ++m_driverGeneration;
}

void SimProgrammer::unplugDriver()
{
    if (m_driver)
        m_lastDriver = std::move(m_driver);
    m_driver.reset();
    // Bumped even when no driver was plugged.
    ++m_driverGeneration;
}

bool SimProgrammer::replugDriver()
{
    if (m_driver)
        m_lastDriver = std::move(m_driver);
    if (!m_lastDriver)
        return false;
    // Copied, not moved, so the same driver can be replugged again with the memory it had when
    // pulled. A present driver is replugged as well, which still bumps the generation.
    m_driver = m_lastDriver;
    ++m_driverGeneration;
    return true;
}

void SimProgrammer::powerCycle()
{
    // Transfers and a pending partial write are lost, while the configuration, the stored image,
    // the firmware number and the driver stay.
    m_iap.active = false;
    m_driverFirmware.active = false;
    m_imageStore.active = false;
    m_partialWrite = false;
}

void SimProgrammer::setConfigMemory(const std::array<uint8_t, kConfigSize>& bytes, bool valid)
{
    m_config = bytes;
    // Only the configuration bit changes; the image bit is left as it was.
    m_image.flags =
        static_cast<uint8_t>(valid ? (m_image.flags | kFlagConfigValid) : (m_image.flags & ~kFlagConfigValid));
}

SimProgrammer::Outcome SimProgrammer::handle(const uint8_t* data, size_t size)
{
    Outcome outcome;
    // A partial write is armed for this request only, whatever becomes of it.
    const bool partialWrite = std::exchange(m_partialWrite, false);
    const std::optional<Request> request = SimFrame::ParseRequest(data, size);
    if (!request)
        return outcome;
    outcome.parsed = true;
    outcome.command = request->command;
    // A report that parses but has the wrong command or length is marked parsed yet gets no reply.
    if (!supports(request->command) || ExpectedLength(*request) != request->length)
        return outcome;
    m_partialWrite = partialWrite;
    outcome.reply = dispatch(*request, outcome.erases);
    // Commands other than memory writes also use up the armed partial write.
    m_partialWrite = false;
    return outcome;
}

std::optional<Report> SimProgrammer::dispatch(const Request& r, bool& erases)
{
    switch (r.command) {
    case 0x01:
        return queryVersion(r);
    case 0x10:
        // Set before the handler runs, so a begin that fails still counts as erasing.
        erases = true;
        return beginTransfer(r, m_iap, kMaxIapImage, false);
    case 0x11:
        return blockTransfer(r, m_iap, false);
    case 0x12:
        return finishIap(r);
    case 0x20:
        erases = true;
        return beginTransfer(r, m_driverFirmware, kMaxDriverImage, true);
    case 0x21:
        return blockTransfer(r, m_driverFirmware, true);
    case 0x22:
        return finishDriverFirmware(r);
    case 0x30:
        return readBlock(r, false);
    case 0x31:
        return writeBlock(r, false);
    case 0x32:
        return readBlock(r, true);
    case 0x33:
        return writeBlock(r, true);
    case 0x34:
        return setState(r);
    case 0x35:
        erases = true;
        return imageBegin(r);
    case 0x36:
        return blockTransfer(r, m_imageStore, false);
    case 0x37:
        return imageFinish(r);
    case 0x38:
        return queryStoredImage(r);
    default:
        return std::nullopt;
    }
}

Report SimProgrammer::queryVersion(const Request& r)
{
    // Two zero bytes follow the status; firmware and hardware numbers follow little-endian, giving
    // L 14.
    uint8_t body[7] = {kStatusDone, 0, 0};
    PutLe16(body + 3, m_firmware);
    PutLe16(body + 5, m_hardware);
    return SimFrame::BuildReply(r.sequence, r.command, body, sizeof body);
}

Report SimProgrammer::beginTransfer(const Request& r, Transfer& t, uint32_t limit, bool needsDriver)
{
    const uint8_t* p = r.report.data();
    // The length is read from offsets 9..12; the driver firmware begin also needs a driver
    // plugged.
    bool ok = (!needsDriver || m_driver) && t.begin(Le32(p + 9), limit);
    t.kind = Le16(p + 7);
    t.driverGeneration = m_driverGeneration;
    // When the driver check fails, begin is never called, so without this line a transfer already
    // under way would stay active.
    if (!ok)
        t.active = false;
    // Echoes the kind and length fields from offsets 7..12.
    return Reply(r, {ok ? kStatusDone : kStatusFailed, p[7], p[8], p[9], p[10], p[11], p[12]});
}

Report SimProgrammer::blockTransfer(const Request& r, Transfer& t, bool needsDriver)
{
    const uint8_t* p = r.report.data();
    const size_t n = p[7];
    // A driver pulled out in the middle of a transfer takes the transfer with it.
    if (needsDriver && (!m_driver || t.driverGeneration != m_driverGeneration))
        t.active = false;
    // The block size is at offset 7, the offset at 9..12 and the data from 13.
    const bool ok = t.block(Le32(p + 9), p + 13, n);
    return Reply(r, {ok ? kStatusDone : kStatusFailed, p[7], p[8], p[9], p[10], p[11], p[12]});
}

Report SimProgrammer::finishIap(const Request& r)
{
    const uint8_t* p = r.report.data();
    const bool ok = m_iap.complete(Le16(p + 7));
    // Dropped whatever the outcome, so a failed finish needs a new begin.
    m_iap.active = false;
    if (ok) {
        // The new firmware is always newer than the one it replaced, and never
        // old enough to be offered an update again.
        m_firmware = std::max<uint16_t>(static_cast<uint16_t>(m_firmware + 1), SimDefaults::kOldFirmwareLimit + 1);
        ++m_firmwareUpdates;
    }
    return Reply(r, {ok ? kStatusDone : kStatusFailed, p[7], p[8]});
}

Report SimProgrammer::finishDriverFirmware(const Request& r)
{
    const uint8_t* p = r.report.data();
    // Fails when the driver was changed after the begin, even if all blocks arrived.
    bool ok =
        m_driver && m_driverFirmware.driverGeneration == m_driverGeneration && m_driverFirmware.complete(Le16(p + 7));
    if (ok) {
        // The driver's boot loader takes only firmware made for its own model.
        const auto header = FindFirmwareImageHeader(m_driverFirmware.bytes);
        ok = header && header->powerId == m_driver->powerId();
        if (ok)
            m_driver->applyFirmware(header->version,
                                    header->hasBuildTime ? std::optional<uint32_t>(header->buildTime) : std::nullopt);
    }
    // Dropped on success and failure alike.
    m_driverFirmware.active = false;
    return Reply(r, {ok ? kStatusDone : kStatusFailed, p[7], p[8]});
}

Report SimProgrammer::readBlock(const Request& r, bool programmerMemory)
{
    const uint8_t* p = r.report.data();
    const uint8_t bank = p[6];
    const uint8_t start = p[7];
    const size_t n = p[8];
    uint8_t body[3 + kMaxChunk] = {kStatusFailed, start, 0};
    size_t m = 0;
    // A read's L is always 10, so the count at offset 8 is limited here, not by the frame length.
    bool ok = n >= 1 && n <= kMaxChunk;
    if (ok && programmerMemory) {
        ok = bank == kConfigBank;
        // A start beyond the configuration is answered "done" with 0 bytes.
        if (ok && start < kConfigSize) {
            m = std::min(n, kConfigSize - start);
            std::memcpy(body + 3, m_config.data() + start, m);
        }
    } else if (ok) {
        ok = m_driver.has_value();
        if (ok)
            m = m_driver->read(start, n, body + 3);
    }
    body[0] = ok ? kStatusDone : kStatusFailed;
    body[2] = static_cast<uint8_t>(m);
    // L is 10 + m, so the reply grows with the bytes returned.
    return SimFrame::BuildReply(r.sequence, r.command, body, 3 + m);
}

Report SimProgrammer::writeBlock(const Request& r, bool programmerMemory)
{
    const uint8_t* p = r.report.data();
    const uint8_t bank = p[6];
    const uint8_t start = p[7];
    // L = n + 10 must not exceed 64, so n is at most 54 here.
    size_t n = p[8];
    if (m_partialWrite && n >= 2)
        n /= 2;
    m_partialWrite = false;
    size_t m = 0;
    if (n >= 1 && programmerMemory && bank == kConfigBank && start < kConfigSize) {
        m = std::min(n, kConfigSize - start);
        std::memcpy(m_config.data() + start, p + 9, m);
        // The configuration counts as valid again only once its state is set.
        m_image.flags &= static_cast<uint8_t>(~kFlagConfigValid);
    } else if (n >= 1 && !programmerMemory && m_driver) {
        m = m_driver->write(start, p + 9, n);
    }
    // "Done" only when at least one byte was taken; a driver write starting inside the identity
    // gets 0 and therefore "failed".
    return Reply(r, {m > 0 ? kStatusDone : kStatusFailed, start, static_cast<uint8_t>(m)});
}

Report SimProgrammer::setState(const Request& r)
{
    const uint8_t* p = r.report.data();
    const uint8_t state = p[6];
    const uint16_t value = Le16(p + 7);
    bool ok = false;
    if (state == 1) {
        // The configuration just written is armed when the value names its model.
        ok = value == Le16(m_config.data());
        if (ok)
            m_image.flags |= kFlagConfigValid;
    } else if (state == 2) {
        // State 2 only checks the stored image and changes nothing; any other state fails.
        ok = (m_image.flags & kFlagImageValid) && value == m_image.model;
    }
    // The programmer answers "done" (1) or "failed" (0), whatever the state asked for.
    return Reply(r, {ok ? kStatusDone : kStatusFailed, p[7], p[8]});
}

Report SimProgrammer::imageBegin(const Request& r)
{
    const uint8_t* p = r.report.data();
    // Cleared before the begin is checked, so even a rejected begin invalidates the image stored
    // before.
    m_image.flags &= static_cast<uint8_t>(~kFlagImageValid);
    const bool ok = m_imageStore.begin(Le32(p + 9), kMaxStoredImage);
    m_imageStore.kind = Le16(p + 7);
    // Fields are read from fixed offsets: kind 7..8, length 9..12, then 13..16, 17..18 and the
    // checksum 19..20 that finish will check, which is why the length must be 22.
    m_imageStore.word = Le32(p + 13);
    m_imageStore.value = Le16(p + 17);
    m_imageStore.checksum = Le16(p + 19);
    uint8_t body[15];
    body[0] = ok ? kStatusDone : kStatusFailed;
    std::memcpy(body + 1, p + 7, 14);
    // Echoes all 14 field bytes, so the reply also has L 22.
    return SimFrame::BuildReply(r.sequence, r.command, body, sizeof body);
}

Report SimProgrammer::imageFinish(const Request& r)
{
    const uint8_t* p = r.report.data();
    const size_t n = p[7];
    // L = n + 9 must not exceed 64, so n is at most 55 and the name echo fits the 57-byte body.
    const bool ok = n <= kMaxName && m_imageStore.complete(m_imageStore.checksum);
    if (ok) {
        m_image.flags |= kFlagImageValid;
        m_image.model = m_imageStore.kind;
        m_image.compiled = m_imageStore.word;
        m_image.version = m_imageStore.value;
        m_image.name.assign(reinterpret_cast<const char*>(p + 8), n);
        m_image.bytes = m_imageStore.bytes;
    }
    m_imageStore.active = false;
    uint8_t body[2 + 55];
    body[0] = ok ? kStatusDone : kStatusFailed;
    std::memcpy(body + 1, p + 7, 1 + n);
    // The reply echoes the name length and the name itself.
    return SimFrame::BuildReply(r.sequence, r.command, body, 2 + n);
}

Report SimProgrammer::queryStoredImage(const Request& r)
{
    uint8_t body[57] = {};
    body[0] = m_image.flags;
    // Without a stored image the model is that of the configuration kept.
    const bool imageOnly = (m_image.flags & kFlagImageValid) || !(m_image.flags & kFlagConfigValid);
    PutLe16(body + 1, imageOnly ? m_image.model : Le16(m_config.data()));
    PutLe32(body + 3, m_image.compiled);
    PutLe16(body + 7, m_image.version);
    const size_t n = std::min(m_image.name.size(), kMaxName);
    body[9] = static_cast<uint8_t>(n);
    std::memcpy(body + 10, m_image.name.data(), n);
    // The body is always 57 bytes, so this reply always has L 64.
    return SimFrame::BuildReply(r.sequence, r.command, body, sizeof body);
}
