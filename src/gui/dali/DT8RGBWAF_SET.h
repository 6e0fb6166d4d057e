#pragma once

#include <QDialog>

#include <array>
#include <cstdint>

class DaliColourPicker;
class DaliSession;
class QButtonGroup;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;

// "RGBWAF": one stored level of an RGBWAF device with its colour (edit mode:
// the caller reads the entry and the control byte back after "确定"), or the
// device's colour sent and read directly (quick-test mode: "发送", "读取").
class DT8RGBWAF_SET final : public QDialog {
    Q_OBJECT
public:
    // A colour entry: red, green, blue, white, amber, free colour, colour type, level.
    using Entry = std::array<uint8_t, 8>;
    static constexpr uint8_t kBroadcastTarget = 216;

    struct Setup {
        QString title;
        bool quickTest = false;
        DaliSession* session = nullptr;  // where "发送" and "读取" go
        int gateway = 0;
        int channelIndex = 0;
        int shortAddress = 0;
        int channelCount = 0;  // the record's byte; at most six channels are used
        uint8_t control = 0;
        Entry entry{};
    };
    explicit DT8RGBWAF_SET(const Setup& setup, QWidget* parent = nullptr);

    const Entry& entry() const { return m_entry; }
    uint8_t control() const { return m_control; }
    DaliColourPicker* picker() const { return m_picker; }

    // "发送" and "读取" of the quick test; the answer to "读取" is drawn when it arrives.
    void send();
    void read();
    bool reading() const { return m_reading; }

private:
    struct Channel {
        QCheckBox* check = nullptr;
        QLineEdit* box = nullptr;
        QSlider* slider = nullptr;
    };
    void drawAll();
    void drawControl();
    void setChannelOn(int i, bool on);
    void setLevelOn(bool on);
    void refreshPicker();
    void takePickedColour(const QColor& colour);
    void takeState(const std::array<uint8_t, 12>& state);

    Setup m_setup;
    int m_channels;
    uint8_t m_control;
    Entry m_entry;
    std::array<QRadioButton*, 3> m_types{};
    QButtonGroup* m_typeGroup = nullptr;
    std::array<QCheckBox*, 6> m_wiring{};
    std::array<Channel, 6> m_colours;
    Channel m_level;
    DaliColourPicker* m_picker;
    bool m_reading = false;
};
