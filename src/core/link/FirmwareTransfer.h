#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>

class CHidLink;

// The three firmware families (programmer firmware 0x10-0x12, driver firmware
// through the programmer 0x20-0x22, image stored in the 3-wire programmer
// 0x35-0x37) share one transfer: Begin, 48-byte blocks, Finish. Each step
// returns its family's raw result code; `okCode` is the family's success value.
struct FirmwareFamily {
    int okCode = 0;
    uint8_t beginCommand = 0;  // Begin's command code; the block and Finish commands follow it
    std::function<int(uint32_t paddedLength, uint16_t checksum)> begin;
    std::function<int(const uint8_t* bytes, uint32_t offset, uint8_t n)> writeBlock;
    std::function<int(uint16_t checksum)> finish;
};

FirmwareFamily ProgrammerFirmwareFamily(CHidLink& link);
FirmwareFamily DriverFirmwareFamily(CHidLink& link, uint16_t kind);
FirmwareFamily StoredImageFamily(CHidLink& link, uint16_t kind, uint32_t word, uint16_t value, const QString& name);

enum class FirmwareStage { None, EmptyImage, Begin, Block, Finish, Stopped };

struct FirmwareTransferResult {
    bool ok = false;
    FirmwareStage failedAt = FirmwareStage::None;
    int code = 0;         // the failing step's result code
    uint32_t offset = 0;  // image offset of the failing block
};

// The image padded with zero bytes to a multiple of 4.
QByteArray PadFirmwareImage(const QByteArray& image);
// 16-bit sum (modulo 65536) of all bytes.
uint16_t FirmwareByteSum(const QByteArray& image);

// Sends a whole image. After each block `progress` gets the percentage (every
// block but the last adds 4704 = 48 x 98 to a running total, so the data phase
// ends just below 98) and the transfer waits 1 ms; after Finish it gets 100.
// An empty image is refused without talking to the device. When `stop` is set
// the transfer ends before its next block.
FirmwareTransferResult TransferFirmwareImage(const QByteArray& image, const FirmwareFamily& family,
                                             const std::function<void(int percent)>& progress = {},
                                             const std::atomic<bool>* stop = nullptr);
