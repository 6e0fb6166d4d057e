/*
 * Adapts hidapi to the link's HidBackend interface. enumerate copies every listed interface that
 * has a path into a HidDeviceInfo, then frees hidapi's list. open wraps a handle in an
 * HidapiDevice, which closes it when destroyed. When open fails, it stores a reason under the
 * mutex, so lastError can be read from another thread. Reads shift the payload one byte to the
 * right, putting a zero report number in front.
 */
#include "core/link/HidapiBackend.h"

#include <hidapi/hidapi.h>

#include <cerrno>
#include <cstring>

namespace {

QString WideToQString(const wchar_t* text) { return text ? QString::fromWCharArray(text) : QString(); }

class HidapiDevice final : public HidDevice {
public:
    explicit HidapiDevice(hid_device* handle) : m_handle(handle) {}
    // open creates this wrapper only with a non-null handle, and the handle is closed once, when
    // the wrapper goes.
    ~HidapiDevice() override { hid_close(m_handle); }

    int write(const uint8_t* data, size_t length, int /*timeoutMs*/) override
    {
        // The time-out is ignored; hid_write returns only once the report is out.
        return hid_write(m_handle, data, length);
    }

    int read(uint8_t* data, size_t capacity, int timeoutMs) override
    {
        // One byte is kept for the report number, so at least two bytes are needed to read
        // anything.
        if (capacity < 2)
            return -1;
        // Reading into data + 1 leaves room for the report number; a time-out (0) or an error (-1)
        // passes through unchanged.
        const int n = hid_read_timeout(m_handle, data + 1, capacity - 1, timeoutMs);
        if (n <= 0)
            return n;
        data[0] = 0;  // report number of an unnumbered report
        // The added byte is counted, so a 64-byte input report returns 65.
        return n + 1;
    }

private:
    hid_device* m_handle;
};

}  // namespace

HidapiBackend::HidapiBackend() { hid_init(); }

HidapiBackend::~HidapiBackend() = default;  // hid_exit would pull the library out from under other users

std::vector<HidDeviceInfo> HidapiBackend::enumerate()
{
    std::vector<HidDeviceInfo> out;
    // Vendor 0 and product 0 list every HID interface.
    hid_device_info* list = hid_enumerate(0, 0);
    for (const hid_device_info* d = list; d; d = d->next) {
        if (!d->path)
            continue;
        HidDeviceInfo info;
        info.path = d->path;
        info.vendorId = d->vendor_id;
        info.productId = d->product_id;
        info.releaseNumber = d->release_number;
        // When hidapi gives no manufacturer string, manufacturerOk is false and manufacturer stays
        // empty.
        info.manufacturerOk = d->manufacturer_string != nullptr;
        info.manufacturer = WideToQString(d->manufacturer_string);
        out.push_back(std::move(info));
    }
    hid_free_enumeration(list);
    return out;
}

std::unique_ptr<HidDevice> HidapiBackend::open(const std::string& path, OpenMode /*mode*/)
{
    // hidraw opens read-write either way; the link keeps one handle per direction.
    errno = 0;
    hid_device* handle = hid_open_path(path.c_str());
    if (!handle) {
        const int err = errno;
        // hidapi's own message is preferred; strerror is used only when that message is empty and
        // errno was set.
        QString reason = WideToQString(hid_error(nullptr));
        if (reason.isEmpty() && err)
            reason = QString::fromLocal8Bit(std::strerror(err));
        std::lock_guard guard(m_mutex);
        m_lastError = reason;
        return nullptr;
    }
    return std::make_unique<HidapiDevice>(handle);
}

QString HidapiBackend::lastError() const
{
    std::lock_guard guard(m_mutex);
    return m_lastError;
}
