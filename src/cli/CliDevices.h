#pragma once

#include "core/link/HidBackend.h"
#include "core/sim/SimBackend.h"
#include "core/sim/SimFaults.h"

#include <QObject>
#include <QString>

#include <memory>
#include <vector>

class Clock;
class LotRunner;
struct LotEvent;
enum class ProgrammerFamily;

constexpr uint16_t kProductId4w = 0x004F;
constexpr uint16_t kProductId3w = 0x0050;
// "KvProg-4Wire", "KvProg-3Wire"
QString ProductName(uint16_t productId);

struct SimOptions {
    bool enabled = false;
    bool threeWire = false;  // devices, read: the kind of the simulated programmers
    int drivers = 1;         // drivers each programmer's feed plugs in
    int programmers = 1;
    int latencyUs = 1000;
    std::vector<SimFault> faults;
};

// Simulated drivers plugged into one programmer one after another: the next
// one goes in when the lot has pulled the last out (after its verdict).
class SimFeed final : public QObject {
    Q_OBJECT
public:
    SimFeed(SimBackend& sim, LotRunner& runner, int drivers, uint16_t powerId, int programmerIndex);
    bool exhausted() const { return m_exhausted; }

private:
    void onEvent(const LotEvent& e);
    void plugNext();

    SimBackend& m_sim;
    int m_left;
    uint16_t m_powerId;
    int m_programmer;
    int m_plugged = 0;
    bool m_waitingForRemoval = false;
    bool m_exhausted = false;
};

// The programmers the command line works with: the USB bus (hidapi), or
// simulated programmers, each on a desk of its own with a path of its own.
class CliDevices {
public:
    CliDevices(const SimOptions& sim, const Clock& clock);
    ~CliDevices();

    bool simulated() const { return m_options.enabled; }
    // Programmers on the bus of the product (0: both kinds), in bus order.
    std::vector<HidDeviceInfo> programmers(uint16_t productId);
    // A backend that shows the link only the programmer at `path`.
    HidBackend& backendFor(const std::string& path);
    // Works on this bus instead of the USB one (a replayed communication log); not owned.
    void replaceBus(HidBackend* bus) { m_bus = bus; }

    // Simulation: the PowerID of the drivers the feeds plug in.
    void setDriverPowerId(uint16_t powerId) { m_powerId = powerId; }
    std::unique_ptr<SimFeed> makeFeed(const QString& path, LotRunner& runner);
    // Plugs one driver into the programmer at path (read).
    void plugFirst(const QString& path, ProgrammerFamily family, int index);

private:
    struct Desk;
    Desk* deskOf(const std::string& path);

    SimOptions m_options;
    uint16_t m_powerId = 0;
    std::unique_ptr<HidBackend> m_usb;
    HidBackend* m_bus = nullptr;  // replaces m_usb when set
    HidBackend& bus() { return m_bus ? *m_bus : *m_usb; }
    std::vector<std::unique_ptr<Desk>> m_desks;
    std::vector<std::unique_ptr<HidBackend>> m_views;
};
