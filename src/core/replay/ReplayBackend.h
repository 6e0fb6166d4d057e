#pragma once

#include "core/link/HidBackend.h"
#include "core/replay/ReplayScript.h"

#include <functional>
#include <memory>
#include <optional>

class QObject;

// Plays the programmer of a saved communication log below HidBackend, as the
// simulator plays one of its own: the recorded programmer arrives, each request
// the tool writes is matched with the recording (replay::Matcher) and answered
// with the recorded reply bytes after the recorded delay, and where the log shows
// the programmer pulled out it is pulled out, and the next one arrives.
//
// Thread-safe like SimBackend: any thread may write and read; hot-plug
// notifications and the listener run on the thread that created the backend.
class ReplayBackend final : public HidBackend, public HotplugSource {
public:
    enum class Event {
        Attached,  // a recorded programmer arrived
        Removed,   // it was pulled out, as the log shows
        Diverged,  // the tool sent a request the recording does not have (divergence())
        Consumed,  // every recorded request was played
    };

    explicit ReplayBackend(replay::Script script);
    ~ReplayBackend() override;
    ReplayBackend(const ReplayBackend&) = delete;
    ReplayBackend& operator=(const ReplayBackend&) = delete;

    // HidBackend
    std::vector<HidDeviceInfo> enumerate() override;
    std::unique_ptr<HidDevice> open(const std::string& path, OpenMode mode) override;
    QString lastError() const override;
    // HotplugSource
    void setCallback(Callback callback) override;

    // Called on the creating thread.
    void setListener(std::function<void(Event)> listener);
    // The first recorded programmer arrives (its leading replies, if any, follow).
    void start();

    struct Status {
        size_t requests = 0;  // requests the tool wrote
        size_t played = 0;    // recorded requests consumed (passed-over polls included)
        size_t total = 0;     // recorded requests
        size_t repeatedPolls = 0;
        size_t skippedPolls = 0;
        size_t session = 0;
        size_t sessions = 0;
        bool consumed = false;
        bool consumedButPolls = false;
        int nextLine = 0;  // the next recorded request's line, 0 when none
        QString nextCommand;
        bool diverged = false;
        int64_t msSinceProgress = 0;  // since a recorded request was last consumed (or the start)
    };
    Status status() const;
    std::optional<replay::Divergence> divergence() const;

    struct Shared;

private:
    std::shared_ptr<Shared> m_shared;
    std::unique_ptr<QObject> m_context;
};
