#pragma once

#include <QString>

#include <cstdint>

class AppSettings;
class CHidLink;
class DaliGatewayBus;
class DaliSession;
class Clock;
class EventLog;
class Prompts;
class SoundPlayer;
class PageHost;
class DaliDeviceTree;
class WindowLotHistory;

// What the main frame offers pages and dialogs. Pages receive it in their
// constructor and reach for no globals, so a test can build a page with a
// simulated link and recording fakes. Later subsystems add their members here.
struct AppContext {
    AppSettings* settings = nullptr;
    EventLog* eventLog = nullptr;
    Prompts* prompts = nullptr;
    Clock* clock = nullptr;
    SoundPlayer* sounds = nullptr;
    PageHost* host = nullptr;  // the main frame: ShowPage and the page shown
    CHidLink* link = nullptr;  // the USB link to the programmer
    DaliGatewayBus* dali = nullptr;
    // Every DALI request goes through the session, off the window's thread; a
    // page without one (a test building its own context) runs one of its own on `dali`.
    DaliSession* daliSession = nullptr;
    DaliDeviceTree* daliTree = nullptr;  // the device tree's DALI items
    // The lot history the pages' lots record to: beginLot() at Start.
    WindowLotHistory* lotHistory = nullptr;

    // The device-tree item last chosen for a DALI page and the item above it
    // (a device's loop, a gateway's root); the DALI pages read them when they
    // start. Data words only: the tree may replace its items at any time.
    struct DaliSelection {
        uint32_t itemData = 0;
        uint32_t parentData = 0;
        QString label;

        // A gateway item: its own address. A device item: its loop's gateway address, channel index and short address.
        int gatewayAddress() const { return static_cast<int>((kind() == 10 ? itemData : parentData) & 0xFF); }
        int channelIndex() const { return static_cast<int>((parentData >> 8) & 0xFF); }
        int shortAddress() const { return static_cast<int>(itemData & 0xFF); }
        int kind() const { return static_cast<int>((itemData >> 16) & 0xFF); }
    } daliSelection;
};
