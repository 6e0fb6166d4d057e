/*
 * A fake HID backend for tests. Each Device keeps a queue of timed input reports and records every
 * write. Handles from open() forward reads and writes to the shared Device. A write is recorded
 * and then handed to an optional responder, whose replies are queued with the reply delay. A read
 * waits on the device's condition variable until a report is due, the timeout passes or the device
 * is unplugged. FakeProgrammer checks request frames, builds reply frames from its own fields, and
 * responder() wraps it for use on a Device.
 */
#include "support/FakeHidBackend.h"

#include "core/link/Commands.h"
#include "core/link/PumpWait.h"

#include <algorithm>
#include <cstring>

// The fake device answers on time: the thread that waits for its reports
// (the link's read thread) gets a tight timer slack through TightenTimerSlack().

// An open handle on a fake device.
class FakeHidHandle final : public HidDevice {
public:
    // The handle shares ownership of the Device, so the device stays alive after removeDevice
    // while a handle is open. m_reader records whether open() counted this handle in m_readers.
    FakeHidHandle(std::shared_ptr<FakeHidBackend::Device> device, bool reader)
        : m_device(std::move(device)), m_reader(reader)
    {
    }
    ~FakeHidHandle() override
    {
        // Only read handles were counted by open(), so only they decrement, which keeps
        // openReaders() accurate.
        if (m_reader) {
            std::lock_guard guard(m_device->m_mutex);
            --m_device->m_readers;
        }
    }
    // The timeout is ignored because a fake write never blocks.
    int write(const uint8_t* data, size_t length, int) override { return m_device->write(data, length); }
    int read(uint8_t* data, size_t capacity, int timeoutMs) override
    {
        return m_device->read(data, capacity, timeoutMs);
    }

private:
    std::shared_ptr<FakeHidBackend::Device> m_device;
    bool m_reader;
};

void FakeHidBackend::Device::setResponder(Responder responder)
{
    std::lock_guard guard(m_mutex);
    m_responder = std::move(responder);
}

void FakeHidBackend::Device::setReplyDelay(std::chrono::microseconds delay)
{
    std::lock_guard guard(m_mutex);
    m_replyDelay = delay;
}

void FakeHidBackend::Device::send(Bytes report, std::chrono::microseconds delay)
{
    {
        std::lock_guard guard(m_mutex);
        const auto due = std::chrono::steady_clock::now() + delay;
        // Keep the input in delivery order.
        auto at = std::find_if(m_input.begin(), m_input.end(), [&](const Pending& p) { return p.due > due; });
        m_input.insert(at, Pending{due, std::move(report)});
    }
    // Waking waiting readers makes them recompute their wake time against the new front of the
    // queue.
    m_cv.notify_all();
}

// A value makes every later write return it instead of the length; std::nullopt restores normal
// writes.
void FakeHidBackend::Device::setWriteResult(std::optional<int> written)
{
    std::lock_guard guard(m_mutex);
    m_writeResult = written;
}

void FakeHidBackend::Device::setOpenFails(bool read, bool write)
{
    std::lock_guard guard(m_mutex);
    m_openReadFails = read;
    m_openWriteFails = write;
}

void FakeHidBackend::Device::holdReads(bool held)
{
    {
        std::lock_guard guard(m_mutex);
        m_readsHeld = held;
    }
    // Released readers re-check the queue at once instead of sleeping until their deadline.
    m_cv.notify_all();
}

std::vector<FakeHidBackend::Bytes> FakeHidBackend::Device::writes() const
{
    std::lock_guard guard(m_mutex);
    return m_writes;
}

size_t FakeHidBackend::Device::writeCount() const
{
    std::lock_guard guard(m_mutex);
    return m_writes.size();
}

void FakeHidBackend::Device::clearWrites()
{
    std::lock_guard guard(m_mutex);
    m_writes.clear();
}

bool FakeHidBackend::Device::waitForWrites(size_t count, int timeoutMs) const
{
    std::unique_lock lock(m_mutex);
    // This returns false if fewer than count writes arrive before the timeout. write() notifies
    // after each recorded request, so the predicate is re-checked.
    return m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_writes.size() >= count; });
}

int FakeHidBackend::Device::openReaders() const
{
    std::lock_guard guard(m_mutex);
    return m_readers;
}

int FakeHidBackend::Device::write(const uint8_t* data, size_t length)
{
    Bytes request(data, data + length);
    Responder responder;
    std::chrono::microseconds delay;
    std::optional<int> result;
    {
        // The responder, delay and forced result are copied under the lock and used after it is
        // released, because send() takes m_mutex itself.
        std::lock_guard guard(m_mutex);
        // A write to an unplugged device records nothing and fails.
        if (m_unplugged)
            return -1;
        // The request is recorded even when a forced result stops it from reaching the responder.
        m_writes.push_back(request);
        responder = m_responder;
        delay = m_replyDelay;
        result = m_writeResult;
    }
    m_cv.notify_all();
    if (result)
        return *result;  // a failed or short write: the device never sees the request
    if (responder) {
        for (Bytes& reply : responder(request))
            send(std::move(reply), delay);
    }
    return static_cast<int>(length);
}

int FakeHidBackend::Device::read(uint8_t* data, size_t capacity, int timeoutMs)
{
    TightenTimerSlack();
    std::unique_lock lock(m_mutex);
    // The deadline is fixed once, so wakeups caused by notifications do not extend the wait; a
    // zero or negative timeout returns 0 after one check.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (m_unplugged)
            return -1;
        const auto now = std::chrono::steady_clock::now();
        // Only the front needs checking, because send() keeps the queue sorted by due time.
        if (!m_readsHeld && !m_input.empty() && m_input.front().due <= now) {
            Bytes bytes = std::move(m_input.front().bytes);
            m_input.pop_front();
            // A report longer than the buffer is truncated and the rest is dropped; a 64-byte
            // report read into 32 bytes returns 32.
            const size_t n = std::min(capacity, bytes.size());
            std::memcpy(data, bytes.data(), n);
            return static_cast<int>(n);
        }
        if (now >= deadline)
            return 0;
        // The reader sleeps until the deadline or the front report's due time, whichever is
        // earlier. While reads are held, only a notification or the deadline wakes it.
        auto wakeAt = deadline;
        if (!m_readsHeld && !m_input.empty())
            wakeAt = std::min(wakeAt, m_input.front().due);
        m_cv.wait_until(lock, wakeAt);
    }
}

void FakeHidBackend::Device::unplug()
{
    {
        std::lock_guard guard(m_mutex);
        m_unplugged = true;
        // Queued reports are discarded, and nothing shown here clears m_unplugged, so open handles
        // keep failing with -1.
        m_input.clear();
    }
    m_cv.notify_all();
}

std::shared_ptr<FakeHidBackend::Device> FakeHidBackend::addDevice(HidDeviceInfo info)
{
    auto device = std::make_shared<Device>(std::move(info));
    std::lock_guard guard(m_mutex);
    m_devices.push_back(device);
    return device;
}

void FakeHidBackend::removeDevice(const std::string& path)
{
    std::vector<std::shared_ptr<Device>> gone;
    {
        std::lock_guard guard(m_mutex);
        // stable_partition moves every device with this path to the end and keeps the others in
        // order, so duplicates with the same path are all removed.
        auto it = std::stable_partition(m_devices.begin(), m_devices.end(),
                                        [&](const auto& d) { return d->info().path != path; });
        gone.assign(it, m_devices.end());
        m_devices.erase(it, m_devices.end());
    }
    // Unplugging happens after the backend lock is released; each device takes only its own lock.
    for (const auto& device : gone)
        device->unplug();
}

std::vector<HidDeviceInfo> FakeHidBackend::enumerate()
{
    std::lock_guard guard(m_mutex);
    std::vector<HidDeviceInfo> out;
    for (const auto& device : m_devices)
        out.push_back(device->info());
    return out;
}

std::unique_ptr<HidDevice> FakeHidBackend::open(const std::string& path, OpenMode mode)
{
    std::lock_guard guard(m_mutex);
    for (const auto& device : m_devices) {
        if (device->info().path != path)
            continue;
        // The lock order is backend first, then device, and the reader count is raised under both
        // locks.
        std::lock_guard deviceGuard(device->m_mutex);
        // Each mode fails only when its own failure flag is set, and m_lastError is set for the
        // failed open.
        if ((mode == OpenMode::Read && device->m_openReadFails)
            || (mode == OpenMode::Write && device->m_openWriteFails)) {
            m_lastError = QStringLiteral("Permission denied");
            return nullptr;
        }
        if (mode == OpenMode::Read)
            ++device->m_readers;
        return std::make_unique<FakeHidHandle>(device, mode == OpenMode::Read);
    }
    m_lastError = QStringLiteral("No such device");
    return nullptr;
}

QString FakeHidBackend::lastError() const
{
    std::lock_guard guard(m_mutex);
    return m_lastError;
}

HidDeviceInfo ProgrammerInfo(const std::string& path, uint16_t productId, uint16_t releaseNumber,
                             const QString& manufacturer)
{
    HidDeviceInfo info;
    info.path = path;
    info.vendorId = 0x0483;
    info.productId = productId;
    info.releaseNumber = releaseNumber;
    info.manufacturer = manufacturer;
    return info;
}

// The body is the status byte followed by the results, so results {a, b} give {status, a, b}. The
// frame reuses request byte 3 and sets the reply bit on request byte 5.
frame::Report ReplyTo(const uint8_t* request, uint8_t status, const std::vector<uint8_t>& results)
{
    std::vector<uint8_t> body;
    body.reserve(results.size() + 1);
    body.push_back(status);
    body.insert(body.end(), results.begin(), results.end());
    return frame::BuildFrame(request[3], static_cast<uint8_t>(request[5] | frame::kReplyBit), body);
}

namespace {
// The request bytes from offset 7 through `last`, as results of a reply.
std::vector<uint8_t> Echo(const uint8_t* request, int last)
{
    // The range is inclusive, so Echo(request, 12) returns the six bytes at offsets 7 to 12.
    return std::vector<uint8_t>(request + 7, request + last + 1);
}
}  // namespace

std::optional<frame::Report> FakeProgrammer::answer(const uint8_t* request, size_t size)
{
    // Short reports, out-of-range lengths, bad checksums and unknown commands give no reply, so
    // the responder sends nothing and the link's read times out.
    if (size < static_cast<size_t>(frame::kReportSize))
        return std::nullopt;
    const int length = request[4];
    if (length < frame::kMinLength || length > frame::kMaxLength || !frame::ChecksumMatches(request, length))
        return std::nullopt;

    std::lock_guard guard(mutex);
    switch (request[5]) {
    case 0x01: {
        std::vector<uint8_t> r(6, 0);
        frame::PutU16(&r[2], firmware);
        frame::PutU16(&r[4], hardware);
        return ReplyTo(request, 1, r);
    }
    case 0x10:
    case 0x20:
        // Starting an image resets the received bytes and the finished flag and records the
        // announced length.
        imageLength = frame::GetU32(request + 9);
        image.clear();
        imageFinished = false;
        return ReplyTo(request, 1, Echo(request, 12));
    case 0x35:
        imageLength = frame::GetU32(request + 9);
        imageChecksum = frame::GetU16(request + 19);
        image.clear();
        imageFinished = false;
        return ReplyTo(request, 1, Echo(request, 20));
    case 0x11:
    case 0x21:
    case 0x36: {
        const uint32_t offset = frame::GetU32(request + 9);
        // The chunk length is the smaller of byte 7 and the frame length minus 14. Data that would
        // end past imageLength is dropped, but an acknowledgement is still sent; for example, with
        // imageLength 100, offset 96 and n 8, the end at 104 is rejected.
        const int n = std::min<int>(request[7], length - 14);
        if (n >= 0 && offset + static_cast<uint32_t>(n) <= imageLength) {
            if (image.size() < offset + static_cast<size_t>(n))
                image.resize(offset + static_cast<size_t>(n));
            std::memcpy(image.data() + offset, request + 13, static_cast<size_t>(n));
        }
        return ReplyTo(request, 1, Echo(request, 12));
    }
    case 0x12:
    case 0x22:
        imageChecksum = frame::GetU16(request + 7);
        imageFinished = true;
        return ReplyTo(request, 1, Echo(request, 8));
    case 0x37: {
        // A frame too short for its claimed name gives a shorter name, clamped at zero bytes.
        const int n = std::min<int>(request[7], length - 9);
        imageName = QByteArray(reinterpret_cast<const char*>(request + 8), std::max(n, 0));
        imageFinished = true;
        return ReplyTo(request, 1, Echo(request, length - 2));
    }
    case 0x30:
    case 0x32: {
        // Byte 6 selects which programmer memory is used. Addresses are cast to uint8_t, so a read
        // from 250 of 10 bytes covers 250 to 255 and then 0 to 3.
        auto& memory = request[5] == 0x30 ? driverMemory : programmerMemory[request[6]];
        const uint8_t address = request[7];
        // The reply never carries more than cmd::kChunkSize bytes, whatever count the request asks
        // for.
        const int n = std::min<int>(request[8], cmd::kChunkSize);
        std::vector<uint8_t> r{address, static_cast<uint8_t>(n)};
        for (int i = 0; i < n; ++i)
            r.push_back(memory[static_cast<uint8_t>(address + i)]);
        return ReplyTo(request, 1, r);
    }
    case 0x31:
    case 0x33: {
        auto& memory = request[5] == 0x31 ? driverMemory : programmerMemory[request[6]];
        const uint8_t address = request[7];
        // The write count is limited by the bytes the frame actually carries, and the acknowledged
        // count is clamped at zero.
        const int n = std::min<int>(request[8], length - 10);
        for (int i = 0; i < n; ++i)
            memory[static_cast<uint8_t>(address + i)] = request[9 + i];
        return ReplyTo(request, 1, {address, static_cast<uint8_t>(std::max(n, 0))});
    }
    case 0x34:
        state = request[6];
        stateValue = frame::GetU16(request + 7);
        // The reply status is the state just stored.
        return ReplyTo(request, state, Echo(request, 8));
    case 0x38: {
        std::vector<uint8_t> r(56, 0);  // offsets 7-62: L = 64
        frame::PutU16(&r[0], storedModel);
        frame::PutU32(&r[2], storedCompiled);
        frame::PutU16(&r[6], storedVersion);
        // Names longer than cmd::kMaxImageName are cut. The name length goes at r[8] and the name
        // bytes start at r[9].
        const int n = std::min<int>(static_cast<int>(storedName.size()), cmd::kMaxImageName);
        r[8] = static_cast<uint8_t>(n);
        std::memcpy(&r[9], storedName.constData(), static_cast<size_t>(n));
        return ReplyTo(request, storedFlags, r);
    }
    default:
        return std::nullopt;
    }
}

FakeHidBackend::Responder FakeProgrammer::responder()
{
    // The lambda captures this, so the FakeProgrammer must outlive every device using this
    // responder; each request yields zero or one reply.
    return [this](const FakeHidBackend::Bytes& request) {
        std::vector<FakeHidBackend::Bytes> replies;
        if (auto reply = answer(request.data(), request.size()))
            replies.emplace_back(reply->begin(), reply->end());
        return replies;
    };
}
