#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// One HID interface as enumeration reports it.
struct HidDeviceInfo {
    std::string path;  // interface path, compared exactly
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint16_t releaseNumber = 0;  // bcdDevice
    QString manufacturer;        // manufacturer string; empty when it could not be read
    bool manufacturerOk = true;  // false when the attributes or the string could not be read
};

// An open handle on one HID interface. The link keeps one for reading (used by
// its read thread only) and one for writing (writes are serialised).
class HidDevice {
public:
    virtual ~HidDevice() = default;
    // Writes one report (report number byte first). Returns the bytes written, or -1 on error.
    virtual int write(const uint8_t* data, size_t length, int timeoutMs) = 0;
    // Reads one report into data. Returns the bytes read, 0 on time-out, -1 on error (device gone).
    virtual int read(uint8_t* data, size_t capacity, int timeoutMs) = 0;
};

// The USB HID bus as the link sees it: hidapi on real hardware, the simulator otherwise.
class HidBackend {
public:
    enum class OpenMode { Read, Write };

    virtual ~HidBackend() = default;
    virtual std::vector<HidDeviceInfo> enumerate() = 0;
    // nullptr when the path cannot be opened (gone, or no permission).
    virtual std::unique_ptr<HidDevice> open(const std::string& path, OpenMode mode) = 0;
    // Human-readable reason of the last failed open (for the event log).
    virtual QString lastError() const { return {}; }
};

// Arrival and removal notifications of HID interfaces. The main frame only
// restarts its attach timer on them, as a device notification would.
enum class HotplugEvent { Arrival, Removal };

class HotplugSource {
public:
    using Callback = std::function<void(HotplugEvent)>;
    virtual ~HotplugSource() = default;
    // Called on the thread that owns the source (the user-interface thread).
    virtual void setCallback(Callback callback) = 0;
    // False when the source could not start listening (no notifications will come).
    virtual bool isAvailable() const { return true; }
};
