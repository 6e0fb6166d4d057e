#pragma once

#include <QString>

#include <cstdint>
#include <span>

// The single way from the pages to a DALI gateway. Every operation takes the
// gateway's Modbus address first and returns 1 when the request was carried
// out (for a query: the output holds the answer); any other value means it was
// not. This base class has no transport: every operation returns 0 and writes
// nothing, so every caller runs its failure path. A transport (or the
// simulated gateway) derives from it; the pages only ever test for 1.
//
// Read operations take the caller's buffer as a span and never write past
// its end: a buffer too small for the request is refused (0) untouched.
// Implementations must be safe to call from any thread (the gateway search
// and the schedule upload run on worker threads).
class DaliGatewayBus {
public:
    virtual ~DaliGatewayBus() = default;

    // --- gateways on the bus (device tree)
    // The gateway at `gateway` answered with its type (1 = a two-line DALI gateway).
    virtual int ProbeGateway(int gateway, uint16_t* type);
    // Stores a new name in the gateway.
    virtual int SetGatewayName(int gateway, const QString& name);

    // --- parameter transfer between a device and the gateway's buffer
    // request: low byte the device (DeviceTarget), high byte the TransferKind.
    virtual int StartTransfer(int gateway, uint16_t request);
    // Two status bytes: the transfer's device, then kind | failed << 4 | busy << 5.
    virtual int GetTransferStatus(int gateway, std::span<uint8_t> status);
    // Puts `words` 16-bit words of `record` (its bytes in record order) into the transfer buffer.
    virtual int WriteRecordBuffer(int gateway, std::span<const uint8_t> record, int words);
    // Fills the first `words` × 2 bytes of `buffer` from the transfer buffer.
    virtual int ReadRecordBuffer(int gateway, std::span<uint8_t> buffer, int words);

    // --- DALI commands to a device (or to a line: target 80 or 180)
    virtual int SendOff(int gateway, uint8_t target);
    virtual int SendRecallMaxLevel(int gateway, uint8_t target);
    virtual int SendRecallMinLevel(int gateway, uint8_t target);
    virtual int SendLevelUp(int gateway, uint8_t target);
    virtual int SendLevelDown(int gateway, uint8_t target);
    virtual int SendIdentify(int gateway, uint8_t target);
    virtual int SendArcPower(int gateway, uint8_t target, uint8_t level);
    virtual int SendGoToScene(int gateway, uint8_t target, uint8_t scene);
    // Takes effect with the next arc power command (device type 8, colour temperature).
    virtual int SendTemporaryColourTemperature(int gateway, uint8_t target, uint16_t mirek);
    // The device's answer to QUERY STATUS.
    virtual int QueryStatus(int gateway, uint8_t target, uint8_t* status);
    // A switching device's status; bits 2-3 tell its last threshold action.
    virtual int QuerySwitchStatus(int gateway, uint8_t target, uint8_t* status);

    // --- RGBWAF colour (device type 8)
    // colour: red, green, blue, white, amber, free colour, colour type, level.
    // The colour dialog passes the fixed target 216.
    virtual int SendRgbwafColour(int gateway, uint8_t target, uint8_t control, std::span<const uint8_t, 8> colour);
    // Starts reading the device's colour state.
    virtual int RequestRgbwafState(int gateway, uint8_t target, uint8_t channelCount);
    // 12 bytes: 4 level, 5 RGBWAF control, 6 green, 7 red, 8 white, 9 blue, 10 free colour, 11 amber.
    virtual int ReadRgbwafState(int gateway, uint8_t target, std::span<uint8_t> state);

    // --- the gateway's lines (channel number 1 or 2)
    virtual int StartDeviceSearch(int gateway, int channel);
    virtual int StartExtendedAssignment(int gateway, int channel);
    virtual int StartNewAssignment(int gateway, int channel);
    virtual int StopScan(int gateway, int channel);
    // Two status words: channel 1, channel 2 (bits 0-7 devices found, 8 bus busy,
    // 9 bus error, 10 more than 64 devices, 11 assignment timed out, 12 scan running).
    virtual int GetGatewayStatus(int gateway, std::span<uint16_t> words);
    // `count` entries of 2 bytes from entry `first` of a line's device table:
    // presence code (1 or 3 a device, 2 an address conflict), then the device type code.
    virtual int ReadDeviceTable(int gateway, int channelIndex, int first, int count, std::span<uint8_t> table);

    // --- the gateway itself
    // Four values: device type, hardware version, software version, ID.
    virtual int QueryGatewayInfo(int gateway, std::span<uint16_t> info);
    // The gateway answers at `newAddress` from now on.
    virtual int SetGatewayAddress(int gateway, int newAddress);
    // Four preset words (address << 8 | command; 0xFFFF unused): input 1 pressed,
    // input 1 released, input 2 pressed, input 2 released.
    virtual int ReadInputPresets(int gateway, std::span<uint16_t> presets);
    virtual int WriteInputPresets(int gateway, std::span<const uint16_t> presets);

    // --- the gateway's schedule file
    // Entry count and file length; the third value is not used.
    virtual int GetScheduleInfo(int gateway, uint16_t* entries, uint32_t* length, uint32_t* reserved);
    virtual int SetScheduleReadOffset(int gateway, uint32_t offset);
    // Fills the first `length` bytes of `buffer`.
    virtual int ReadScheduleData(int gateway, std::span<uint8_t> buffer, int length);
    // Stores a chunk (at most 128 bytes) at `offset` of the file being uploaded.
    virtual int WriteScheduleChunk(int gateway, std::span<const uint8_t> chunk, uint32_t offset);
    // Ends an upload: the padded length and the 8-bit sum of every byte sent.
    virtual int FinishScheduleUpload(int gateway, uint32_t paddedLength, uint8_t checksum);
    virtual int SetScheduleEnabled(int gateway, int enabled);
};
