#pragma once

#include <QString>

#include <cstdint>

class AppSettings;
class CHidLink;
class DaliGatewayBus;
class Clock;
class EventLog;
class Prompts;
class SoundPlayer;
class PageHost;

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

    // The device-tree item last chosen for a DALI page; the DALI pages read it when they start.
    struct DaliSelection {
        uint32_t itemData = 0;
        QString label;
    } daliSelection;
};
