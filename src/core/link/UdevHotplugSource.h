#pragma once

#include "core/link/HidBackend.h"

#include <memory>

struct udev;
struct udev_monitor;
class QSocketNotifier;

// Arrival and removal of hidraw interfaces, from a libudev monitor whose socket
// is watched by a QSocketNotifier on the thread that creates the source (the
// user-interface thread). When the monitor cannot be set up, isAvailable() is
// false and no notifications come.
class UdevHotplugSource final : public HotplugSource {
public:
    UdevHotplugSource();
    ~UdevHotplugSource() override;
    UdevHotplugSource(const UdevHotplugSource&) = delete;
    UdevHotplugSource& operator=(const UdevHotplugSource&) = delete;

    void setCallback(Callback callback) override;
    bool isAvailable() const override;

private:
    void onReadable();

    udev* m_udev = nullptr;
    udev_monitor* m_monitor = nullptr;
    std::unique_ptr<QSocketNotifier> m_notifier;
    Callback m_callback;
};
