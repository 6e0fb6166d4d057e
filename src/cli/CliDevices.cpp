/*
 * Supplies the command line's programmers either from the USB bus through hidapi or from simulated
 * desks, each desk one SimBackend with a public path "sim1", "sim2" and so on. programmers() lists
 * and filters what the chosen source enumerates, re-attaching simulated programmers to the family
 * asked for; backendFor() then wraps that source so a link sees only one programmer. In a
 * simulated lot a SimFeed follows the LotRunner's events, plugging drivers in one after another
 * and pulling each out once its verdict arrives, while plugFirst() plugs a single driver for a
 * read. Simulated driver UIDs come from FeedUid, built from the desk index and a count.
 */
#include "cli/CliDevices.h"

#include "core/data/DriverParamBlock.h"
#include "core/link/CHidLink.h"
#include "core/link/HidapiBackend.h"
#include "core/session/LotRunner.h"

#include <QMetaObject>

#include <algorithm>

namespace {

constexpr const char* kSimPrefix = "sim";

// One programmer of a bus: enumeration shows only it (under its public path).
class OneProgrammerBackend final : public HidBackend {
public:
    OneProgrammerBackend(HidBackend& inner, std::string innerPath, std::string publicPath, bool matchAnyInnerPath)
        : m_inner(inner), m_innerPath(std::move(innerPath)), m_publicPath(std::move(publicPath)),
          m_matchAny(matchAnyInnerPath)
    {
    }
    std::vector<HidDeviceInfo> enumerate() override
    {
        std::vector<HidDeviceInfo> out;
        // An inner path that differs is dropped unless any path may match, so a real bus shows
        // only the programmer asked for.
        for (HidDeviceInfo info : m_inner.enumerate()) {
            if (!m_matchAny && info.path != m_innerPath)
                continue;
            out.push_back(info);
        }
        return out;
    }
    std::unique_ptr<HidDevice> open(const std::string& path, OpenMode mode) override
    {
        // Opens whatever path the link asks for; the filtering happens only in enumerate().
        return m_inner.open(path, mode);
    }
    QString lastError() const override { return m_inner.lastError(); }

private:
    HidBackend& m_inner;
    std::string m_innerPath;
    std::string m_publicPath;
    bool m_matchAny;  // a simulated desk has one programmer, whose path changes when it is plugged again
};

// Four fixed bytes, then the programmer index, then the low 24 bits of n, most significant first:
// programmer 2 with n = 300 (0x00012C) gives 2, 0x00, 0x01, 0x2C; bits of n above the 24th are
// lost.
SimUid FeedUid(int programmer, int n)
{
    SimUid uid{0x4B, 0x56, 0x43, 0x4C, 0x00, 0x00, 0x00, 0x00};
    uid[4] = static_cast<uint8_t>(programmer);
    uid[5] = static_cast<uint8_t>(n >> 16);
    uid[6] = static_cast<uint8_t>(n >> 8);
    uid[7] = static_cast<uint8_t>(n);
    return uid;
}

}  // namespace

QString ProductName(uint16_t productId)
{
    // Any id other than the 3-wire one, 0 included, gives the 4-wire name.
    return productId == kProductId3w ? QStringLiteral("KvProg-3Wire") : QStringLiteral("KvProg-4Wire");
}

struct CliDevices::Desk {
    SimBackend sim;
    std::string path;  // public: "sim1", "sim2", ...
    int index = 0;
};

CliDevices::CliDevices(const SimOptions& options, const Clock&) : m_options(options)
{
    // Without simulation only the hidapi backend is made and there are no desks.
    if (!options.enabled) {
        m_usb = std::make_unique<HidapiBackend>();
        return;
    }
    // Desks are numbered from 1, so the paths run sim1 to simN; a count of 0 or less leaves no
    // desks.
    for (int i = 1; i <= options.programmers; ++i) {
        auto desk = std::make_unique<Desk>();
        desk->index = i;
        desk->path = std::string(kSimPrefix) + std::to_string(i);
        desk->sim.setReplyLatency(std::chrono::microseconds(options.latencyUs));
        desk->sim.attach(options.threeWire ? SimProgrammerKind::ThreeWire : SimProgrammerKind::FourWire);
        for (const SimFault& f : options.faults)
            desk->sim.injectFault(f);
        m_desks.push_back(std::move(desk));
    }
}

CliDevices::~CliDevices() = default;

// Linear search by public path; a USB or replayed path finds nothing, which makes makeFeed()
// return null and plugFirst() do nothing.
CliDevices::Desk* CliDevices::deskOf(const std::string& path)
{
    for (auto& d : m_desks) {
        if (d->path == path)
            return d.get();
    }
    return nullptr;
}

std::vector<HidDeviceInfo> CliDevices::programmers(uint16_t productId)
{
    std::vector<HidDeviceInfo> out;
    // Keeps only programmers that pass both checks and, when productId is not 0, match the
    // product; a non-empty path replaces the enumerated one, so callers see the desk's public
    // path.
    auto take = [&out, productId](HidDeviceInfo info, const std::string& path) {
        if (!MatchProgrammer(info) || !IsMakerManufacturer(info.manufacturer))
            return;
        if (productId != 0 && info.productId != productId)
            return;
        info.path = path.empty() ? info.path : path;
        out.push_back(info);
    };
    if (!m_options.enabled) {
        for (const HidDeviceInfo& info : bus().enumerate())
            take(info, std::string());
        return out;
    }
    for (auto& d : m_desks) {
        // The desk's kind follows the lot: a lot of the other family finds its programmers re-attached.
        const SimProgrammerKind want = productId == kProductId3w ? SimProgrammerKind::ThreeWire
                                       : productId == kProductId4w
                                           ? SimProgrammerKind::FourWire
                                           : d->sim.attachedKind().value_or(SimProgrammerKind::FourWire);
        // Faults are injected again after each re-attach, as the constructor does after the first
        // attach.
        if (d->sim.attachedKind() != want) {
            d->sim.attach(want);
            for (const SimFault& f : m_options.faults)
                d->sim.injectFault(f);
        }
        for (const HidDeviceInfo& info : d->sim.enumerate())
            take(info, d->path);
    }
    return out;
}

HidBackend& CliDevices::backendFor(const std::string& path)
{
    if (Desk* d = deskOf(path)) {
        // Each call adds a view that m_views owns, so the returned reference stays valid as long
        // as CliDevices does; a desk's view matches any inner path.
        m_views.push_back(std::make_unique<OneProgrammerBackend>(d->sim, std::string(), path, true));
        return *m_views.back();
    }
    // A replayed programmer gets a new path each time the log shows it plugged in again.
    m_views.push_back(std::make_unique<OneProgrammerBackend>(bus(), path, path, m_bus != nullptr));
    return *m_views.back();
}

std::unique_ptr<SimFeed> CliDevices::makeFeed(const QString& path, LotRunner& runner)
{
    Desk* d = deskOf(path.toStdString());
    if (!d)
        return nullptr;
    // The PowerID used is the one set through setDriverPowerId() before this call.
    return std::make_unique<SimFeed>(d->sim, runner, m_options.drivers, m_powerId, d->index);
}

void CliDevices::plugFirst(const QString& path, ProgrammerFamily family, int index)
{
    Desk* d = deskOf(path.toStdString());
    if (!d)
        return;
    SimDriverSpec driver =
        family == ProgrammerFamily::ThreeWire ? SimDriver::DefaultSpec3Wire() : SimDriver::DefaultSpec4Wire();
    // Unlike a feed, the caller gives the UID's count part, so reads with the same index reuse one
    // UID.
    driver.uid = FeedUid(d->index, index);
    d->sim.plugDriver(driver);
}

// ---------------------------------------------------------------- SimFeed

SimFeed::SimFeed(SimBackend& sim, LotRunner& runner, int drivers, uint16_t powerId, int programmerIndex)
    : QObject(&runner), m_sim(sim), m_left(drivers), m_powerId(powerId), m_programmer(programmerIndex)
{
    connect(&runner, &LotRunner::lotEvent, this, &SimFeed::onEvent);
    // The first driver goes in at construction, so a feed of 2 plugs one now and one after the
    // first is pulled out; the second removal then finds m_left at 0 and marks the feed exhausted.
    plugNext();
}

void SimFeed::plugNext()
{
    if (m_left <= 0) {
        m_exhausted = true;
        return;
    }
    --m_left;
    SimDriverSpec driver =
        SimDriver::Is3WirePowerId(m_powerId) ? SimDriver::DefaultSpec3Wire() : SimDriver::DefaultSpec4Wire();
    // PowerID 0 keeps the default spec's own PowerID.
    if (m_powerId != 0)
        driver.powerId = m_powerId;
    // Pre-increment numbers the first driver 1.
    driver.uid = FeedUid(m_programmer, ++m_plugged);
    m_sim.plugDriver(driver);
}

void SimFeed::onEvent(const LotEvent& e)
{
    switch (e.kind) {
    case LotEventKind::Written:
    case LotEventKind::Verified:
    case LotEventKind::Duplicate:
    case LotEventKind::Mismatch:
    case LotEventKind::Failure:
        // The verdict is in: the operator pulls the driver out.
        if (!m_waitingForRemoval) {
            m_waitingForRemoval = true;
            m_sim.unplugDriver();
        }
        return;
    case LotEventKind::DriverRemoved:
        // A removal this feed did not cause plugs nothing in.
        if (m_waitingForRemoval) {
            m_waitingForRemoval = false;
            plugNext();
        }
        return;
    default:
        return;
    }
}
