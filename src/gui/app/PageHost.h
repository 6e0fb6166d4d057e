#pragma once

#include <cstdint>
#include <span>

class QByteArray;
class QWidget;

// The main frame as pages and the device tree see it.
class PageHost {
public:
    virtual ~PageHost() = default;
    virtual void showPage(int pageId) = 0;
    virtual QWidget* currentPage() const = 0;
    virtual int currentPageId() const = 0;
    // The shown page has a settings write, a firmware transfer or a programmer
    // memory job on its way. Until it has ended and its result is recorded the
    // page is not replaced (showPage waits) and the work mode is not switched.
    virtual bool pageWorkRunning() const { return false; }
};

// Answered by pages that run lots: while a lot run (or a firmware lot update)
// is active the 4-wire work mode cannot be switched.
class LotRunQuery {
public:
    virtual ~LotRunQuery() = default;
    virtual bool isLotRunActive() const = 0;
};

// Answered by the design pages (4-wire design page, 3-wire page): takes a
// configuration file's bytes as the page's import does, without a dialog.
// False when they are refused (the page has shown why).
class ConfigurationTaker {
public:
    virtual ~ConfigurationTaker() = default;
    virtual bool takeConfigurationFile(const QByteArray& bytes) = 0;
};

// The device tree as the DALI pages see it.
class DaliDeviceTree {
public:
    virtual ~DaliDeviceTree() = default;
    // Replaces the devices of a gateway's loop (0 or 1) by the 64 entries of its
    // device table (presence code in the low byte, device type in the high byte).
    // 1 when the gateway is in the tree, 0 otherwise.
    virtual int ListLoopDevices(int gatewayAddress, int loop, std::span<const uint16_t, 64> entries) = 0;
};
