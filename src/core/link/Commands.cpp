/*
 * Implements the programmer command set on top of the transaction layer. Each body builder writes
 * its fields at report offsets through Body::at, which subtracts 6, and sets size so that the
 * frame length L is size + 7. Each rule builder describes the reply length, status, echo and count
 * checks handed to Transact or Exchange with the request. Single commands go through Run, one
 * transaction with the command's own semaphore time-out and poll limit, and map its outcome with
 * ToDeviceResult or ToDataResult. Block reads and writes instead take the semaphore once and send
 * 54-byte chunks with Exchange, so no other command can come between the chunks.
 */
#include "core/link/Commands.h"

#include "core/data/TextCodec.h"
#include "core/link/CHidLink.h"
#include "core/link/PumpWait.h"
#include "core/link/Transaction.h"

#include <algorithm>
#include <cstring>

using frame::GetU16;
using frame::GetU32;
using frame::PutU16;
using frame::PutU32;
using frame::ReplyRule;
using frame::Report;

namespace cmd {

Body QueryFirmwareVersionBody()
{
    Body b;
    b.size = 7;  // offsets 6-12, all 0
    return b;
}

Body BeginBody(uint16_t kind, uint32_t length)
{
    Body b;
    // Seven bytes cover offsets 6 to 12: offset 6 stays 0, kind fills 7-8 and length fills 9-12,
    // the span BeginRule names for the echo.
    b.size = 7;
    PutU16(b.at(7), kind);
    PutU32(b.at(9), length);
    return b;
}

Body ImageBlockBody(const uint8_t* bytes, uint32_t offset, uint8_t n)
{
    Body b;
    // The count byte, the size and the copy all use the clamped n; a full block of 48 gives size
    // 55 (offsets 6 to 60) with data from offset 13.
    n = std::min<uint8_t>(n, kMaxImageBlock);
    b.size = 7 + static_cast<size_t>(n);
    *b.at(7) = n;
    PutU32(b.at(9), offset);
    if (n)
        std::memcpy(b.at(13), bytes, n);
    return b;
}

Body FinishBody(uint16_t checksum)
{
    Body b;
    // Three bytes give L = 10, the length FinishRule expects back; the checksum sits at 7-8 and
    // offset 6 stays 0.
    b.size = 3;
    PutU16(b.at(7), checksum);
    return b;
}

Body ChunkReadBody(uint8_t bank, uint8_t address, uint8_t n)
{
    Body b;
    // Bank at 6, start address at 7, byte count at 8: L is always 10, whatever n is.
    b.size = 3;
    *b.at(6) = bank;
    *b.at(7) = address;
    *b.at(8) = n;
    return b;
}

Body ChunkWriteBody(uint8_t bank, uint8_t address, const uint8_t* bytes, uint8_t n)
{
    Body b;
    // A full 54-byte chunk gives size 57, offsets 6 to 62, L = 64.
    n = std::min<uint8_t>(n, kChunkSize);
    b.size = 3 + static_cast<size_t>(n);
    *b.at(6) = bank;
    *b.at(7) = address;
    *b.at(8) = n;
    if (n)
        std::memcpy(b.at(9), bytes, n);
    return b;
}

Body SetProgrammerStateBody(uint16_t value, uint8_t state)
{
    Body b;
    // The state byte at offset 6 is the value SetProgrammerStateRule later expects in the reply's
    // status byte.
    b.size = 3;
    *b.at(6) = state;
    PutU16(b.at(7), value);
    return b;
}

Body ImageDownloadBeginBody(uint16_t kind, uint32_t length, uint32_t word, uint16_t value, uint16_t checksum)
{
    Body b;
    b.size = 15;  // offsets 6-20
    PutU16(b.at(7), kind);
    PutU32(b.at(9), length);
    PutU32(b.at(13), word);
    PutU16(b.at(17), value);
    PutU16(b.at(19), checksum);
    return b;
}

Body ImageDownloadFinishBody(const QByteArray& name)
{
    Body b;
    // The name is cut to 47 bytes; size 2 + n covers offset 6 (left 0), the length byte at 7 and
    // the name from 8, so a 10-byte name gives size 12.
    const auto n = static_cast<uint8_t>(std::min<qsizetype>(name.size(), kMaxImageName));
    b.size = 2 + static_cast<size_t>(n);
    *b.at(7) = n;
    if (n)
        std::memcpy(b.at(8), name.constData(), n);
    return b;
}

Body QueryStoredImageBody()
{
    return {};  // the 7-byte frame: no offset-6 byte
}

ReplyRule QueryFirmwareVersionRule()
{
    ReplyRule r;
    // Any 14-byte reply passes whatever its status byte holds.
    r.length = 14;
    r.checkStatus = false;
    return r;
}

ReplyRule BeginRule()
{
    ReplyRule r;
    r.length = 14;
    // Offsets 9-12 hold the length in BeginBody and the offset in ImageBlockBody, the span
    // compared as an echo.
    r.echoFirst = 9;
    r.echoLast = 12;
    return r;
}

ReplyRule ImageBlockRule()
{
    return BeginRule();  // same shape: L 14, status, offsets 9-12 echoed
}

ReplyRule FinishRule()
{
    ReplyRule r;
    r.length = 10;
    return r;
}

ReplyRule ChunkReadRule(uint8_t n)
{
    ReplyRule r;
    // The expected reply length follows the chunk read, and the returned count may be smaller than
    // n but not larger; ChunkedRead relies on that bound when copying.
    r.lengthKind = ReplyRule::Length::ReadChunk;
    r.count = ReplyRule::Count::AtMostRequested;
    r.requested = n;
    return r;
}

ReplyRule ChunkWriteRule(uint8_t n)
{
    ReplyRule r;
    r.length = 10;
    // A reply that accepts 0 bytes or more than n fails the rule, so ChunkedWrite always advances
    // by 1 to n.
    r.count = ReplyRule::Count::AcceptedNotZero;
    r.requested = n;
    return r;
}

ReplyRule SetProgrammerStateRule(uint8_t state)
{
    ReplyRule r;
    // Only the status byte is judged: it must equal the state that was sent.
    r.lengthKind = ReplyRule::Length::Any;
    r.status = state;
    return r;
}

ReplyRule SetProgrammerStateAnyStatusRule()
{
    ReplyRule r;
    r.lengthKind = ReplyRule::Length::Any;
    r.checkStatus = false;
    return r;
}

ReplyRule ImageDownloadBeginRule()
{
    ReplyRule r;
    // 22 is the request's own L (size 15 + 7); offsets 9-20 span length, word, value and checksum.
    r.length = 22;
    r.echoFirst = 9;
    r.echoLast = 20;
    return r;
}

ReplyRule ImageDownloadFinishRule(uint8_t requestLength)
{
    ReplyRule r;
    // The reply must be exactly as long as the request that carried the name.
    r.length = requestLength;
    return r;
}

ReplyRule QueryStoredImageRule()
{
    ReplyRule r;
    // Any 64-byte reply passes; ParseStoredImage reads the fields from it.
    r.length = 64;
    r.checkStatus = false;
    return r;
}

}  // namespace cmd

void ParseFirmwareVersion(const Report& reply, uint16_t& firmware, uint16_t& hardware)
{
    // Both fields are little-endian 16-bit values; called only after the reply passed
    // QueryFirmwareVersionRule.
    firmware = GetU16(&reply[9]);
    hardware = GetU16(&reply[11]);
}

StoredImageInfo ParseStoredImage(const Report& reply)
{
    StoredImageInfo info;
    info.flags = reply[6];
    info.model = GetU16(&reply[7]);
    info.compiled = GetU32(&reply[9]);
    info.version = GetU16(&reply[13]);
    // The name ends before the checksum at offsets 63-64: at most 47 bytes.
    const int n = std::min<int>(reply[15], cmd::kMaxImageName);
    // The name bytes are decoded from code page 936, the encoding ImageDownloadFinish sends.
    info.name = FromGbk(QByteArray(reinterpret_cast<const char*>(&reply[16]), n));
    return info;
}

namespace {

TxResult Run(CHidLink& link, const CommandSpec& params, const cmd::Body& body, const ReplyRule& rule, Report& reply)
{
    // One whole transaction, the semaphore taken with the command's own time-out and released
    // again.
    return Transact(link, params.code, params.semaphoreMs, params.pollLimit, body.span(), rule, reply);
}

TxResult RunImageBlock(CHidLink& link, const CommandSpec& params, const uint8_t* bytes, uint32_t offset, uint8_t n)
{
    // Checked here because ImageBlockBody would clamp n to 48 and send a shorter block whose count
    // byte matches the clamp; a null source with a nonzero count is refused as well.
    if (n > cmd::kMaxImageBlock || (n && !bytes))
        return TxResult::CouldNotStart;  // nothing is sent for a block the frame cannot carry
    Report reply;
    return Run(link, params, cmd::ImageBlockBody(bytes, offset, n), cmd::ImageBlockRule(), reply);
}

// Chunked read under one hold of the command semaphore.
int ChunkedRead(CHidLink& link, const CommandSpec& params, uint8_t bank, uint8_t* destination, uint8_t start,
                uint8_t& count)
{
    // The hold spans every chunk, and each Exchange runs inside it instead of taking the semaphore
    // again.
    CommandHold hold(link, params.semaphoreMs);
    if (!hold.held())
        return kDataCouldNotStart;
    // count is 8-bit, so at most 255 bytes; 120 wanted gives chunks of 54, 54 and 12.
    int remaining = count;
    int done = 0;
    while (remaining > 0) {
        const int n = std::min(remaining, cmd::kChunkSize);
        // remaining drops before the exchange, so on a failure count reports the bytes after the
        // failed chunk: with 120 wanted and the first chunk failing, count becomes 66.
        remaining = remaining <= cmd::kChunkSize ? 0 : remaining - cmd::kChunkSize;
        // Each chunk starts after the bytes already received, kept to 8 bits.
        const auto address = static_cast<uint8_t>(start + done);
        Report reply;
        const TxResult r =
            Exchange(link, params.code, cmd::ChunkReadBody(bank, address, static_cast<uint8_t>(n)).span(),
                     cmd::ChunkReadRule(static_cast<uint8_t>(n)), params.pollLimit, reply);
        if (r != TxResult::Ok) {
            count = static_cast<uint8_t>(remaining);
            return ToDataResult(r);
        }
        const int m = reply[8];  // at most n: the rule refuses more
        if (m)
            std::memcpy(destination + done, &reply[9], static_cast<size_t>(m));
        done += m;
        if (m < n)
            remaining = 0;  // the device has no more: a short read ends the transfer
        // Pauses only between chunks, never after the last.
        if (remaining > 0)
            PumpWait(cmd::kReadChunkPauseMs);
    }
    // On success count holds the bytes actually read: 120 wanted with a second chunk returning 30
    // gives 84.
    count = static_cast<uint8_t>(done);
    return kDataOk;
}

// Chunked write under one hold of the command semaphore. Each chunk resumes
// after the bytes the programmer accepted so far.
int ChunkedWrite(CHidLink& link, const CommandSpec& params, uint8_t bank, const uint8_t* source, uint8_t start,
                 uint8_t& count)
{
    CommandHold hold(link, params.semaphoreMs);
    if (!hold.held())
        return kDataCouldNotStart;
    int remaining = count;
    int done = 0;
    while (remaining > 0) {
        const int n = std::min(remaining, cmd::kChunkSize);
        remaining = remaining <= cmd::kChunkSize ? 0 : remaining - cmd::kChunkSize;
        // The same done value moves both the device address and the source pointer.
        const auto address = static_cast<uint8_t>(start + done);
        Report reply;
        const TxResult r = Exchange(link, params.code,
                                    cmd::ChunkWriteBody(bank, address, source + done, static_cast<uint8_t>(n)).span(),
                                    cmd::ChunkWriteRule(static_cast<uint8_t>(n)), params.pollLimit, reply);
        if (r != TxResult::Ok) {
            count = static_cast<uint8_t>(remaining);
            return ToDataResult(r);
        }
        // The pause comes before done is updated and only while chunks remain.
        if (remaining > 0)
            PumpWait(cmd::kWriteChunkPauseMs);
        done += reply[8];  // 1 .. n: the rule refuses 0 and more than was sent
    }
    // count holds the total the programmer accepted, which can fall short of what was asked.
    count = static_cast<uint8_t>(done);
    return kDataOk;
}

}  // namespace

bool QueryFirmwareVersion(CHidLink& link, uint16_t& firmware, uint16_t& hardware)
{
    Report reply;
    const TxResult r =
        Run(link, cmd::kQueryFirmwareVersion, cmd::QueryFirmwareVersionBody(), cmd::QueryFirmwareVersionRule(), reply);
    // firmware and hardware are left untouched when the transaction fails.
    if (r == TxResult::Ok)
        ParseFirmwareVersion(reply, firmware, hardware);
    return ToDeviceResult(r);
}

bool IapBegin(CHidLink& link, uint32_t length)
{
    Report reply;
    // Kind 0, since the IAP begin carries no kind.
    return ToDeviceResult(Run(link, cmd::kIapBegin, cmd::BeginBody(0, length), cmd::BeginRule(), reply));
}

bool IapWriteBlock(CHidLink& link, const uint8_t* bytes, uint32_t offset, uint8_t n)
{
    return ToDeviceResult(RunImageBlock(link, cmd::kIapWriteBlock, bytes, offset, n));
}

bool IapFinish(CHidLink& link, uint16_t checksum)
{
    Report reply;
    return ToDeviceResult(Run(link, cmd::kIapFinish, cmd::FinishBody(checksum), cmd::FinishRule(), reply));
}

int DriverFirmwareBegin(CHidLink& link, uint16_t kind, uint32_t length)
{
    Report reply;
    return ToDataResult(Run(link, cmd::kDriverFirmwareBegin, cmd::BeginBody(kind, length), cmd::BeginRule(), reply));
}

int DriverFirmwareWriteBlock(CHidLink& link, const uint8_t* bytes, uint32_t offset, uint8_t n)
{
    return ToDataResult(RunImageBlock(link, cmd::kDriverFirmwareWriteBlock, bytes, offset, n));
}

int DriverFirmwareFinish(CHidLink& link, uint16_t checksum)
{
    Report reply;
    return ToDataResult(Run(link, cmd::kDriverFirmwareFinish, cmd::FinishBody(checksum), cmd::FinishRule(), reply));
}

int ReadDriverBlock(CHidLink& link, uint8_t* destination, uint8_t start, uint8_t& count)
{
    // Driver memory uses bank 0.
    return ChunkedRead(link, cmd::kReadDriverBlock, 0, destination, start, count);
}

int WriteDriverBlock(CHidLink& link, const uint8_t* source, uint8_t start, uint8_t& count)
{
    return ChunkedWrite(link, cmd::kWriteDriverBlock, 0, source, start, count);
}

int ReadProgrammerBlock(CHidLink& link, uint8_t* destination, uint8_t start, uint8_t& count, uint8_t bank)
{
    return ChunkedRead(link, cmd::kReadProgrammerBlock, bank, destination, start, count);
}

int WriteProgrammerBlock(CHidLink& link, const uint8_t* source, uint8_t start, uint8_t& count, uint8_t bank)
{
    return ChunkedWrite(link, cmd::kWriteProgrammerBlock, bank, source, start, count);
}

int SetProgrammerState(CHidLink& link, uint16_t value, uint8_t state)
{
    Report reply;
    return ToDataResult(Run(link, cmd::kSetProgrammerState, cmd::SetProgrammerStateBody(value, state),
                            cmd::SetProgrammerStateRule(state), reply));
}

int SetProgrammerStateStatus(CHidLink& link, uint16_t value, uint8_t state, uint8_t& status)
{
    Report reply;
    const int result = ToDataResult(Run(link, cmd::kSetProgrammerState, cmd::SetProgrammerStateBody(value, state),
                                        cmd::SetProgrammerStateAnyStatusRule(), reply));
    // status is written only when a valid reply came back; reply[6] is taken as it came.
    if (result == kDataOk)
        status = reply[6];
    return result;
}

int ImageDownloadBegin(CHidLink& link, uint16_t kind, uint32_t length, uint32_t word, uint16_t value, uint16_t checksum)
{
    Report reply;
    return ToDataResult(Run(link, cmd::kImageDownloadBegin,
                            cmd::ImageDownloadBeginBody(kind, length, word, value, checksum),
                            cmd::ImageDownloadBeginRule(), reply));
}

int ImageDownloadWriteBlock(CHidLink& link, const uint8_t* bytes, uint32_t offset, uint8_t n)
{
    return ToDataResult(RunImageBlock(link, cmd::kImageDownloadWriteBlock, bytes, offset, n));
}

int ImageDownloadFinish(CHidLink& link, const QString& name)
{
    const cmd::Body body = cmd::ImageDownloadFinishBody(ToGbk(name));
    Report reply;
    // The reply must match the request length, body size plus frame::kMinLength, which grows with
    // the name's byte count after the 47-byte cut.
    return ToDataResult(Run(link, cmd::kImageDownloadFinish, body,
                            cmd::ImageDownloadFinishRule(static_cast<uint8_t>(body.size + frame::kMinLength)), reply));
}

int QueryStoredImage(CHidLink& link, StoredImageInfo& info)
{
    Report reply;
    const TxResult r =
        Run(link, cmd::kQueryStoredImage, cmd::QueryStoredImageBody(), cmd::QueryStoredImageRule(), reply);
    // info is left untouched when the transaction fails.
    if (r == TxResult::Ok)
        info = ParseStoredImage(reply);
    return ToDataResult(r);
}
