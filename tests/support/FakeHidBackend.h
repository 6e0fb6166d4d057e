#pragma once

#include "core/link/Frame.h"
#include "core/link/HidBackend.h"

#include <QString>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// A scripted HID bus for tests and benchmarks. Devices are added and removed at
// will; each answers the reports written to it through a responder, after an
// optional delay, and can be made to fail (open refused, short writes, unplug).
class FakeHidBackend final : public HidBackend {
public:
    using Bytes = std::vector<uint8_t>;
    // Called for every report written to the device (report number byte first);
    // returns the reports the device sends back (each delivered after the reply delay).
    using Responder = std::function<std::vector<Bytes>(const Bytes& request)>;

    class Device {
    public:
        explicit Device(HidDeviceInfo info) : m_info(std::move(info)) {}

        const HidDeviceInfo& info() const { return m_info; }
        void setResponder(Responder responder);
        void setReplyDelay(std::chrono::microseconds delay);
        // A report the device sends on its own, after `delay`.
        void send(Bytes report, std::chrono::microseconds delay = {});
        // Every write from now on returns this count instead of the full length.
        void setWriteResult(std::optional<int> written);
        // Open attempts fail for the given direction.
        void setOpenFails(bool read, bool write);
        // While held, reads hand over nothing (the reader stands still, as on a loaded host);
        // what came in meanwhile is handed over once released.
        void holdReads(bool held);

        // Reports written so far.
        std::vector<Bytes> writes() const;
        size_t writeCount() const;
        void clearWrites();
        // Waits (up to timeoutMs) until at least `count` reports have been written.
        bool waitForWrites(size_t count, int timeoutMs) const;
        // How many read handles are open on the device.
        int openReaders() const;

    private:
        friend class FakeHidBackend;
        friend class FakeHidHandle;

        int write(const uint8_t* data, size_t length);
        int read(uint8_t* data, size_t capacity, int timeoutMs);
        void unplug();

        HidDeviceInfo m_info;
        mutable std::mutex m_mutex;
        mutable std::condition_variable m_cv;
        Responder m_responder;
        std::chrono::microseconds m_replyDelay{0};
        struct Pending {
            std::chrono::steady_clock::time_point due;
            Bytes bytes;
        };
        std::deque<Pending> m_input;
        std::vector<Bytes> m_writes;
        std::optional<int> m_writeResult;
        bool m_openReadFails = false;
        bool m_openWriteFails = false;
        bool m_readsHeld = false;
        bool m_unplugged = false;
        int m_readers = 0;
    };

    // Adds a device to the bus and returns its control.
    std::shared_ptr<Device> addDevice(HidDeviceInfo info);
    // Unplugs a device: it leaves the bus and every open handle on it fails.
    void removeDevice(const std::string& path);

    std::vector<HidDeviceInfo> enumerate() override;
    std::unique_ptr<HidDevice> open(const std::string& path, OpenMode mode) override;
    QString lastError() const override;

private:
    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<Device>> m_devices;
    QString m_lastError;
};

// A programmer's description on the bus: the maker's vendor id and
// manufacturer string, the given product id and release number.
HidDeviceInfo ProgrammerInfo(const std::string& path, uint16_t productId, uint16_t releaseNumber = 0x0110,
                             const QString& manufacturer = QStringLiteral("KORVANI Lighting"));

// Builds the reply to a request: sequence echoed, command | 0x80, then the
// status byte and the results from offset 7 on.
frame::Report ReplyTo(const uint8_t* request, uint8_t status, const std::vector<uint8_t>& results = {});

// Answers every command of the command set the way a healthy programmer does,
// with a driver memory, a configuration memory per bank and an image store.
class FakeProgrammer {
public:
    // The reply to a request (report number byte first), or nothing for an
    // unknown command or a request with a bad checksum.
    std::optional<frame::Report> answer(const uint8_t* request, size_t size);
    // A responder for FakeHidBackend::Device that uses answer().
    FakeHidBackend::Responder responder();

    std::mutex mutex;  // guards the state below while a responder runs
    uint16_t firmware = 5;
    uint16_t hardware = 1;
    std::array<uint8_t, 256> driverMemory{};
    std::map<uint8_t, std::array<uint8_t, 256>> programmerMemory;
    uint8_t state = 0;
    uint16_t stateValue = 0;
    // The last image transfer of any family.
    uint32_t imageLength = 0;
    std::vector<uint8_t> image;
    uint16_t imageChecksum = 0;
    bool imageFinished = false;
    QByteArray imageName;
    // What QueryStoredImage reports.
    uint8_t storedFlags = 0x03;
    uint16_t storedModel = 0x1234;
    uint32_t storedCompiled = 0x5F5E1000;
    uint16_t storedVersion = 0x0102;
    QByteArray storedName = "LED-DRV-A.bin";
};
