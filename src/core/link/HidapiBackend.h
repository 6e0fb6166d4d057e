#pragma once

#include "core/link/HidBackend.h"

#include <mutex>

// The USB HID bus through hidapi (hidraw backend on Linux).
//
// Reports are passed with the report number byte first in both directions, as
// the link expects: hidraw delivers unnumbered input reports without it, so a
// 0 is put in front of every report read. Writes block until the report is out
// (hidapi offers no write time-out); the link's write serialisation keeps that
// to one writer at a time.
class HidapiBackend final : public HidBackend {
public:
    HidapiBackend();
    ~HidapiBackend() override;

    std::vector<HidDeviceInfo> enumerate() override;
    std::unique_ptr<HidDevice> open(const std::string& path, OpenMode mode) override;
    QString lastError() const override;

private:
    mutable std::mutex m_mutex;
    QString m_lastError;
};
