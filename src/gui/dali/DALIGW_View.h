#pragma once

#include <QWidget>

#include <array>
#include <cstdint>

struct AppContext;
class DaliSession;
class QLineEdit;
class QPushButton;
class QTimer;

// The page of a DALI gateway with two lines: each line's bus and scan state
// once a second, address scans, the line's device table into the device tree,
// and broadcast commands whose outcome goes to the event log.
class DALIGW_View final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPollMs = 1000;

    DALIGW_View(AppContext& context, QWidget* parent = nullptr);
    ~DALIGW_View() override;

    int gatewayAddress() const { return m_gateway; }
    bool pollEnabled() const { return m_pollEnabled; }
    QTimer* pollTimer() const { return m_timer; }
    DaliSession* session() const { return m_session; }
    bool scanRequested(int channelIndex) const { return m_channels[static_cast<size_t>(channelIndex)].scanRequested; }

    // One status poll, as the timer runs it; the boxes follow when the answer arrives.
    void onPollTimer();

    // Handlers of a line (channel index 0 or 1).
    enum class Scan { Search, Extended, New };
    void startScan(int channelIndex, Scan scan);
    void stopScan(int channelIndex);
    void syncDevices(int channelIndex);
    enum class Broadcast { Off, Max, Min, Up, Down };
    void broadcast(int channelIndex, Broadcast command);
    void broadcastScene(int channelIndex, int scene);

private:
    struct Channel {
        QPushButton* scanButtons[3] = {};
        QPushButton* stop = nullptr;
        QPushButton* sync = nullptr;
        QLineEdit* busIdle = nullptr;
        QLineEdit* busError = nullptr;
        QLineEdit* tooMany = nullptr;
        QLineEdit* timeout = nullptr;
        QLineEdit* scanning = nullptr;
        QLineEdit* found = nullptr;
        bool scanRequested = false;
        std::array<uint8_t, 128> table{};
    };
    QWidget* buildChannel(int channelIndex);
    // Every command stops the poll timer first and starts it again at its end.
    void pausePoll();
    void resumePoll();
    void logOutcome(int channelIndex, const QString& action, int result);
    void showStatus(const std::array<uint16_t, 2>& words);

    AppContext& m_context;
    DaliSession* m_session;
    int m_gateway = 0;
    bool m_pollEnabled = false;
    QTimer* m_timer;
    QLineEdit* m_header;
    std::array<Channel, 2> m_channels;
};
