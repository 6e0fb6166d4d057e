#pragma once

#include "core/link/Frame.h"

#include <QString>

#include <array>
#include <cstdint>
#include <span>

class CHidLink;

// The programmer command set. Every operation blocks its caller for one
// transaction (or one chunked transfer) and returns its family's result:
//  - device firmware family (0x01, 0x10-0x12): true (1) on success, false (0) on any failure;
//  - driver and programmer data family (0x20-0x22, 0x30-0x38): kDataOk (0),
//    kDataCouldNotStart (1) or kDataNoValidReply (2) (see link/Transaction.h).
// Multi-byte fields are little-endian. Any thread may call them; the link's
// command semaphore admits one at a time.

// Timing of one command: semaphore time-out and poll limit (both in ms).
struct CommandSpec {
    uint8_t code;
    int semaphoreMs;
    int pollLimit;
};

namespace cmd {

inline constexpr CommandSpec kQueryFirmwareVersion{0x01, 1000, 10};
inline constexpr CommandSpec kIapBegin{0x10, 1000, 5000};
inline constexpr CommandSpec kIapWriteBlock{0x11, 1000, 500};
inline constexpr CommandSpec kIapFinish{0x12, 1000, 500};
inline constexpr CommandSpec kDriverFirmwareBegin{0x20, 500, 1000};
inline constexpr CommandSpec kDriverFirmwareWriteBlock{0x21, 1000, 100};
inline constexpr CommandSpec kDriverFirmwareFinish{0x22, 1000, 100};
inline constexpr CommandSpec kReadDriverBlock{0x30, 100, 100};
inline constexpr CommandSpec kWriteDriverBlock{0x31, 500, 100};
inline constexpr CommandSpec kReadProgrammerBlock{0x32, 100, 100};
inline constexpr CommandSpec kWriteProgrammerBlock{0x33, 500, 100};
inline constexpr CommandSpec kSetProgrammerState{0x34, 100, 100};
inline constexpr CommandSpec kImageDownloadBegin{0x35, 500, 256};
inline constexpr CommandSpec kImageDownloadWriteBlock{0x36, 1000, 128};
inline constexpr CommandSpec kImageDownloadFinish{0x37, 1000, 100};
inline constexpr CommandSpec kQueryStoredImage{0x38, 1000, 100};

constexpr int kChunkSize = 54;          // data bytes per chunk of a block read or write
constexpr int kMaxImageBlock = 48;      // data bytes per firmware image block
constexpr int kMaxImageName = 47;       // name bytes of a stored image
constexpr int kReadChunkPauseMs = 1;    // pause between read chunks
constexpr int kWriteChunkPauseMs = 10;  // pause between write chunks

// A request body: the bytes from report offset 6 on (L = size + 7).
struct Body {
    std::array<uint8_t, frame::kMaxBody> bytes{};
    size_t size = 0;
    std::span<const uint8_t> span() const { return {bytes.data(), size}; }
    uint8_t* at(int reportOffset) { return &bytes[static_cast<size_t>(reportOffset - 6)]; }
};

// --- request bodies (pure) ---
Body QueryFirmwareVersionBody();
Body BeginBody(uint16_t kind, uint32_t length);                         // 0x10 (kind 0) and 0x20
Body ImageBlockBody(const uint8_t* bytes, uint32_t offset, uint8_t n);  // 0x11, 0x21, 0x36; n <= 48
Body FinishBody(uint16_t checksum);                                     // 0x12 and 0x22
Body ChunkReadBody(uint8_t bank, uint8_t address, uint8_t n);
Body ChunkWriteBody(uint8_t bank, uint8_t address, const uint8_t* bytes, uint8_t n);  // n <= 54
Body SetProgrammerStateBody(uint16_t value, uint8_t state);
Body ImageDownloadBeginBody(uint16_t kind, uint32_t length, uint32_t word, uint16_t value, uint16_t checksum);
Body ImageDownloadFinishBody(const QByteArray& name);  // cut to 47 bytes
Body QueryStoredImageBody();

// --- reply rules (pure) ---
frame::ReplyRule QueryFirmwareVersionRule();
frame::ReplyRule BeginRule();       // L 14, status, echo of the length (0x10, 0x20)
frame::ReplyRule ImageBlockRule();  // L 14, status, echo of the offset (0x11, 0x21, 0x36)
frame::ReplyRule FinishRule();      // L 10, status (0x12, 0x22)
frame::ReplyRule ChunkReadRule(uint8_t n);
frame::ReplyRule ChunkWriteRule(uint8_t n);
frame::ReplyRule SetProgrammerStateRule(uint8_t state);
frame::ReplyRule SetProgrammerStateAnyStatusRule();
frame::ReplyRule ImageDownloadBeginRule();
frame::ReplyRule ImageDownloadFinishRule(uint8_t requestLength);
frame::ReplyRule QueryStoredImageRule();

}  // namespace cmd

// What QueryStoredImage reports about the image kept in the 3-wire programmer.
struct StoredImageInfo {
    uint8_t flags = 0;      // bit 1: a valid firmware image is stored; bit 0: a valid configuration
    uint16_t model = 0;     // model code
    uint32_t compiled = 0;  // compile time stamp
    uint16_t version = 0;   // high byte major, low byte minor ("%d.%d")
    QString name;           // image name (at most 47 bytes on the wire)
};

// Result extraction from a reply that passed its rule (pure).
void ParseFirmwareVersion(const frame::Report& reply, uint16_t& firmware, uint16_t& hardware);
StoredImageInfo ParseStoredImage(const frame::Report& reply);

// --- device firmware family ---
bool QueryFirmwareVersion(CHidLink& link, uint16_t& firmware, uint16_t& hardware);
bool IapBegin(CHidLink& link, uint32_t length);
bool IapWriteBlock(CHidLink& link, const uint8_t* bytes, uint32_t offset, uint8_t n);
bool IapFinish(CHidLink& link, uint16_t checksum);

// --- driver firmware through the programmer ---
int DriverFirmwareBegin(CHidLink& link, uint16_t kind, uint32_t length);
int DriverFirmwareWriteBlock(CHidLink& link, const uint8_t* bytes, uint32_t offset, uint8_t n);
int DriverFirmwareFinish(CHidLink& link, uint16_t checksum);

// --- driver parameter memory and the 3-wire programmer's configuration memory ---
// `count` in: bytes wanted; out: bytes done on success (a short read ends early),
// the remaining count of the failed chunk on failure.
int ReadDriverBlock(CHidLink& link, uint8_t* destination, uint8_t start, uint8_t& count);
int WriteDriverBlock(CHidLink& link, const uint8_t* source, uint8_t start, uint8_t& count);
int ReadProgrammerBlock(CHidLink& link, uint8_t* destination, uint8_t start, uint8_t& count, uint8_t bank);
int WriteProgrammerBlock(CHidLink& link, const uint8_t* source, uint8_t start, uint8_t& count, uint8_t bank);
// Succeeds when the reply's status byte equals `state` (1 after a configuration
// write, 2 after an image download).
int SetProgrammerState(CHidLink& link, uint16_t value, uint8_t state);
// The same request judged by the caller: any valid reply frame is kDataOk and
// hands back its status byte as it came (1 "done", 0 "failed").
constexpr uint8_t kProgrammerStateDone = 1;
int SetProgrammerStateStatus(CHidLink& link, uint16_t value, uint8_t state, uint8_t& status);

// --- driver firmware image stored in the 3-wire programmer ---
int ImageDownloadBegin(CHidLink& link, uint16_t kind, uint32_t length, uint32_t word, uint16_t value,
                       uint16_t checksum);
int ImageDownloadWriteBlock(CHidLink& link, const uint8_t* bytes, uint32_t offset, uint8_t n);
// Sends the name in code page 936, cut to 47 bytes.
int ImageDownloadFinish(CHidLink& link, const QString& name);
int QueryStoredImage(CHidLink& link, StoredImageInfo& info);
