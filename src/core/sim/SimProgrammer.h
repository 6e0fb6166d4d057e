#pragma once

#include "core/sim/SimDriver.h"
#include "core/sim/SimFrame.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

enum class SimProgrammerKind { FourWire, ThreeWire };

// One programmer's firmware as seen from the USB side: it judges each request
// report and answers it, exactly as the device does. Not thread-safe (the
// backend serialises access).
//
// Both programmers answer 0x01, 0x10-0x12, 0x20-0x22, 0x30 and 0x31; only the
// 3-wire programmer has configuration memory and an image store (0x32-0x38).
// Reports the device cannot parse (length, start bytes, checksum, a frame
// length that does not fit the command) and commands it does not know get no
// reply. A well-formed request the device cannot carry out (no driver, a
// range outside memory, a bad transfer) gets a reply with status 0.
class SimProgrammer {
public:
    static constexpr size_t kConfigSize = 120;  // bank 2
    static constexpr uint8_t kConfigBank = 2;
    static constexpr uint32_t kMaxIapImage = 0x1E800;  // programmer flash for its own firmware
    static constexpr uint32_t kMaxDriverImage = 0x8000;
    static constexpr uint32_t kMaxStoredImage = 0x8000;
    static constexpr size_t kMaxBlock = 48;  // firmware blocks
    static constexpr size_t kMaxChunk = 54;  // memory chunks
    static constexpr size_t kMaxName = 47;

    // Flags reported by QueryStoredImage.
    static constexpr uint8_t kFlagConfigValid = 0x01;
    static constexpr uint8_t kFlagImageValid = 0x02;

    struct StoredImage {
        uint8_t flags = 0;
        uint16_t model = 0;
        uint32_t compiled = 0;
        uint16_t version = 0;
        std::string name;
        std::vector<uint8_t> bytes;
    };

    struct Outcome {
        bool parsed = false;  // the report was a well-formed frame
        uint8_t command = 0;
        std::optional<SimFrame::Report> reply;
        bool erases = false;  // the device erased flash before answering
    };

    explicit SimProgrammer(SimProgrammerKind kind);

    SimProgrammerKind kind() const { return m_kind; }
    uint16_t productId() const;
    const char* productName() const;
    bool supports(uint8_t command) const;

    uint16_t firmware() const { return m_firmware; }
    uint16_t hardware() const { return m_hardware; }
    void setFirmware(uint16_t firmware) { m_firmware = firmware; }
    void setHardware(uint16_t hardware) { m_hardware = hardware; }
    int completedFirmwareUpdates() const { return m_firmwareUpdates; }

    void plugDriver(const SimDriverSpec& params);
    void unplugDriver();
    // Plugs the driver last pulled out (or the one plugged, pulled out and
    // put back) with the memory it holds. False when there was none.
    bool replugDriver();
    // The next memory write (0x31, 0x33) takes only half of its bytes.
    void acceptPartOfNextWrite() { m_partialWrite = true; }
    // What a USB replug does: the programmer restarts, unfinished transfers are gone.
    void powerCycle();
    SimDriver* driver() { return m_driver ? &*m_driver : nullptr; }
    const SimDriver* driver() const { return m_driver ? &*m_driver : nullptr; }

    const std::array<uint8_t, kConfigSize>& configMemory() const { return m_config; }
    void setConfigMemory(const std::array<uint8_t, kConfigSize>& bytes, bool valid);
    const StoredImage& storedImage() const { return m_image; }
    uint8_t flags() const { return m_image.flags; }

    Outcome handle(const uint8_t* data, size_t size);

private:
    struct Transfer {
        bool active = false;
        std::vector<uint8_t> bytes;
        std::vector<uint8_t> written;
        size_t writtenCount = 0;
        uint16_t kind = 0;
        uint32_t word = 0;
        uint16_t value = 0;
        uint16_t checksum = 0;
        uint64_t driverGeneration = 0;

        bool begin(uint32_t length, uint32_t limit);
        bool block(uint32_t offset, const uint8_t* data, size_t n);
        bool complete(uint16_t checksum) const;
    };

    std::optional<SimFrame::Report> dispatch(const SimFrame::Request& request, bool& erases);
    SimFrame::Report queryVersion(const SimFrame::Request& r);
    SimFrame::Report beginTransfer(const SimFrame::Request& r, Transfer& t, uint32_t limit, bool needsDriver);
    SimFrame::Report blockTransfer(const SimFrame::Request& r, Transfer& t, bool needsDriver);
    SimFrame::Report finishIap(const SimFrame::Request& r);
    SimFrame::Report finishDriverFirmware(const SimFrame::Request& r);
    SimFrame::Report readBlock(const SimFrame::Request& r, bool programmerMemory);
    SimFrame::Report writeBlock(const SimFrame::Request& r, bool programmerMemory);
    SimFrame::Report setState(const SimFrame::Request& r);
    SimFrame::Report imageBegin(const SimFrame::Request& r);
    SimFrame::Report imageFinish(const SimFrame::Request& r);
    SimFrame::Report queryStoredImage(const SimFrame::Request& r);

    SimProgrammerKind m_kind;
    uint16_t m_firmware;
    uint16_t m_hardware;
    int m_firmwareUpdates = 0;
    std::optional<SimDriver> m_driver;
    std::optional<SimDriver> m_lastDriver;
    bool m_partialWrite = false;
    uint64_t m_driverGeneration = 0;
    std::array<uint8_t, kConfigSize> m_config{};
    StoredImage m_image;
    Transfer m_iap;
    Transfer m_driverFirmware;
    Transfer m_imageStore;
};
