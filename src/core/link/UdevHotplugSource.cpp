/*
 * Turns udev add and remove events for hidraw devices into HotplugEvent callbacks. The constructor
 * creates a udev context and a netlink monitor filtered to the hidraw subsystem. It then watches
 * the monitor's socket with a QSocketNotifier. Each time the socket becomes readable, onReadable
 * drains the monitor. A failure at any setup step leaves m_notifier empty, which isAvailable
 * reports.
 */
#include "core/link/UdevHotplugSource.h"

#include <QSocketNotifier>

#include <libudev.h>

#include <cstring>

UdevHotplugSource::UdevHotplugSource()
{
    m_udev = udev_new();
    if (!m_udev)
        return;
    m_monitor = udev_monitor_new_from_netlink(m_udev, "udev");
    // On failure the monitor is released here and nulled, so the destructor never touches a
    // half-set-up monitor; m_udev stays and the destructor frees it.
    if (!m_monitor || udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "hidraw", nullptr) < 0
        || udev_monitor_enable_receiving(m_monitor) < 0) {
        if (m_monitor)
            udev_monitor_unref(m_monitor);
        m_monitor = nullptr;
        return;
    }
    const int fd = udev_monitor_get_fd(m_monitor);
    if (fd < 0)
        return;
    // The notifier belongs to the thread running the constructor, so onReadable and the callback
    // run there.
    m_notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [this] { onReadable(); });
}

UdevHotplugSource::~UdevHotplugSource()
{
    // The notifier is destroyed first, so no activation can reach onReadable after the monitor it
    // reads is released.
    m_notifier.reset();
    if (m_monitor)
        udev_monitor_unref(m_monitor);
    if (m_udev)
        udev_unref(m_udev);
}

void UdevHotplugSource::setCallback(Callback callback) { m_callback = std::move(callback); }

bool UdevHotplugSource::isAvailable() const { return m_notifier != nullptr; }

void UdevHotplugSource::onReadable()
{
    // The socket is non-blocking: take every queued event.
    while (udev_device* device = udev_monitor_receive_device(m_monitor)) {
        const char* action = udev_device_get_action(device);
        // Events with other actions, and events arriving before setCallback, are dropped, but each
        // device is still released below.
        if (action && m_callback) {
            if (std::strcmp(action, "add") == 0)
                m_callback(HotplugEvent::Arrival);
            else if (std::strcmp(action, "remove") == 0)
                m_callback(HotplugEvent::Removal);
        }
        udev_device_unref(device);
    }
}
