#pragma once

#include "core/dali/DaliSession.h"
#include "core/dali/DaliTransferCycle.h"

#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

struct AppContext;
class DaliGroupButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGridLayout;
class QGroupBox;
class QHBoxLayout;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QTimer;
class QVBoxLayout;

// What every DALI device page shares: the device's address (from the device
// tree item it was opened for), the parameter record it shows and edits, the
// transfer of that record to and from the device through the gateway (the
// cycle of Dali::TransferCycle on a 500 ms timer), the periodic status query,
// the identity, group, fade and level controls, and the direct commands.
//
// A page builds the shared parts with buildPage(), adds its own controls into
// the places the base leaves for them (sceneArea(), levelGrid(), extraColumn(),
// quickRow()) and draws its record in drawRecord(). Every bus request goes
// through the DaliSession, off the window's thread; the page renders the answers
// as they arrive. Only an answer of 1 counts: anything else leaves the page as
// it was, without a message.
class DaliDeviceView : public QWidget {
    Q_OBJECT
public:
    // Where a page's record keeps what the base draws and edits (offsets; -1 when the record has none).
    struct RecordLayout {
        int bytes = 0;
        int powerOnLevel = -1;
        int failureLevel = -1;
        int fastFade = -1;
        int curve = -1;
    };
    struct Options {
        bool quickLevel = true;  // the quick test level slider with "发送"
        // The quick test and command buttons are disabled while a transfer is busy.
        bool commandsDisabledWhileBusy = true;
    };

    ~DaliDeviceView() override;

    int gatewayAddress() const { return m_gateway; }
    int channelIndex() const { return m_channel; }
    int shortAddress() const { return m_shortAddress; }
    uint8_t target() const { return m_cycle.target(); }
    const std::vector<uint8_t>& record() const { return m_record; }
    // The bytes the gateway's record buffer operations move (the record and, for an odd length, a pad byte).
    const std::vector<uint8_t>& transferBuffer() const { return m_buffer; }
    int recordWords() const { return static_cast<int>(m_buffer.size() / 2); }
    const Dali::TransferCycle& cycle() const { return m_cycle; }
    QTimer* cycleTimer() const { return m_timer; }
    int quickLevel() const { return m_quickLevel; }

    // Shows a record as if it had been read from the device.
    void showRecord(std::span<const uint8_t> record);
    // The page timer fired (also used by tests to step the cycle). A tick while
    // a step of the cycle is still on its way waits for the next one.
    void onCycleTimer();
    // The session the page's requests go through.
    DaliSession* session() const { return m_session; }
    // A step of the transfer cycle is on its way to the gateway.
    bool stepRunning() const { return m_stepsRunning > 0; }

protected:
    DaliDeviceView(AppContext& context, const RecordLayout& layout, std::vector<uint8_t> defaults, QWidget* parent);

    void buildPage(const Options& options);
    // Places for the page's own controls, valid after buildPage().
    QVBoxLayout* sceneArea() const { return m_sceneArea; }
    QGridLayout* levelGrid() const { return m_levelGrid; }
    QVBoxLayout* extraColumn() const { return m_extraColumn; }
    QHBoxLayout* quickRow() const { return m_quickRow; }
    // Controls disabled while a transfer is busy (when the options say so).
    void addCommandControl(QWidget* w) { m_commandControls.push_back(w); }

    // Draws the whole page from the record; pages draw their own parts after the base's.
    virtual void drawRecord();
    // The timer's query when no transfer is busy: QUERY STATUS; pages add theirs.
    // `done` runs once every answer has been shown.
    virtual void runQueries(std::function<void()> done);
    // "发送": the quick test level.
    virtual void sendQuickTest();
    // The maximum level pulled a power-on or failure level down: show it.
    virtual void powerLevelsPulledDown() {}

    uint8_t byte(int offset) const { return m_record[static_cast<size_t>(offset)]; }
    void setByte(int offset, int value) { m_record[static_cast<size_t>(offset)] = static_cast<uint8_t>(value); }
    std::span<uint8_t> bytes(int offset, int count) { return {m_record.data() + offset, static_cast<size_t>(count)}; }
    std::span<const uint8_t> bytes(int offset, int count) const
    {
        return {m_record.data() + offset, static_cast<size_t>(count)};
    }
    // Sends a direct command to the page's device; the answer is not shown.
    void sendCommand(DaliCommand command, uint16_t value = 0);
    AppContext& context() const { return m_context; }
    const RecordLayout& layout() const { return m_layout; }

    // A power-on or failure level row with check box, box and slider (as the DT6 and DT7 pages have).
    struct PowerRow {
        QCheckBox* check = nullptr;
        QLineEdit* box = nullptr;
        QSlider* slider = nullptr;
        int offset = -1;
    };
    PowerRow addPowerRow(const QString& caption, const QString& name, int offset, int sliderMinimum);
    void drawPowerRow(const PowerRow& row);
    // A row's slider moved with the maximum level: slider and box follow the record.
    void followPowerRow(const PowerRow& row);

    // A scene table with check boxes, typed level boxes and percentage boxes (DT6, DT7).
    struct TypedScenes {
        std::array<QCheckBox*, 16> checks{};
        std::array<QLineEdit*, 16> levels{};
        std::array<QLineEdit*, 16> percents{};
        int offset = -1;
    };
    void buildTypedScenes(TypedScenes& scenes, int offset);
    void drawTypedScenes(const TypedScenes& scenes);
    // A typed level box: two or more characters starting with "0" give 0, a
    // number up to 254 is taken, anything else puts the current level back.
    // Returns the level now held.
    int takeTypedLevel(QLineEdit* box, int current);

    // A stored level with its colour (DT8 pages): check box, level box, colour
    // box and the image button that opens the page's level dialog.
    struct EntryRow {
        QCheckBox* check = nullptr;
        QLineEdit* level = nullptr;
        QLineEdit* colour = nullptr;
        QPushButton* image = nullptr;
    };
    // Adds a row to `grid` (the level grid when none is given) at its next row.
    // Object names: stem + "CheckBox", stem + "LineEdit" (the level), stem +
    // "ColourLineEdit", stem + "ImagePushButton"; scene rows put "Level" before
    // the level box's "LineEdit" and the scene number last ("sceneCheckBox3").
    EntryRow addEntryRow(const QString& caption, const QString& stem, QGridLayout* grid = nullptr,
                         const QString& levelWord = {}, const QString& suffix = {});
    // A scene table of entry rows ("Scene0".."Scene15") in the scene area.
    std::array<EntryRow, 16> buildEntryScenes();
    // The grid of those rows, valid after buildEntryScenes().
    QGridLayout* entryGrid() const { return m_entryGrid; }

private:
    void apply(Dali::CycleEffects effects);
    void pressTransfer(TransferKind kind);
    void setTransferRunning(bool running);
    void showStatusByte(uint8_t status);
    void drawLevels();
    void drawFades();
    void drawGroups();
    void onExtendedFadeChanged(bool multiplier);

    QGroupBox* buildIdentity();
    QGroupBox* buildTransfer();
    QGroupBox* buildStatus();
    QGroupBox* buildGroups();
    QGroupBox* buildLevels();
    QGroupBox* buildFades();
    QGroupBox* buildCurve();
    QGroupBox* buildQuickTest(const Options& options);

    AppContext& m_context;
    DaliSession* m_session;
    RecordLayout m_layout;
    int m_gateway = 0;
    int m_channel = 0;
    int m_shortAddress = 0;
    std::vector<uint8_t> m_record;
    std::vector<uint8_t> m_buffer;
    Dali::TransferCycle m_cycle;
    Options m_options;
    int m_quickLevel = 254;
    uint8_t m_status = 0;

    QTimer* m_timer;
    QLineEdit* m_header = nullptr;
    QLineEdit* m_type = nullptr;
    QLineEdit* m_version = nullptr;
    QLineEdit* m_random = nullptr;
    QLineEdit* m_physicalMin = nullptr;
    std::array<QPushButton*, 4> m_transferButtons{};
    QLineEdit* m_statusTarget = nullptr;
    QLineEdit* m_statusKind = nullptr;
    QLineEdit* m_statusState = nullptr;
    QLineEdit* m_statusResult = nullptr;
    QCheckBox* m_periodic = nullptr;
    QLineEdit* m_statusByte = nullptr;
    std::array<QLineEdit*, 6> m_statusBits{};
    std::array<DaliGroupButton*, 16> m_groups{};
    QLineEdit* m_minBox = nullptr;
    QSlider* m_minSlider = nullptr;
    QLineEdit* m_maxBox = nullptr;
    QSlider* m_maxSlider = nullptr;
    QLineEdit* m_fadeTimeBox = nullptr;
    QSlider* m_fadeTimeSlider = nullptr;
    QLineEdit* m_fadeRateBox = nullptr;
    QSlider* m_fadeRateSlider = nullptr;
    QComboBox* m_extBase = nullptr;
    QComboBox* m_extMultiplier = nullptr;
    QLineEdit* m_extBox = nullptr;
    QCheckBox* m_fastFadeCheck = nullptr;
    QLineEdit* m_fastFadeBox = nullptr;
    QSlider* m_fastFadeSlider = nullptr;
    QRadioButton* m_logCurve = nullptr;
    QRadioButton* m_linearCurve = nullptr;
    QButtonGroup* m_curveGroup = nullptr;
    QLineEdit* m_quickBox = nullptr;
    QSlider* m_quickSlider = nullptr;
    std::vector<QWidget*> m_commandControls;

    QVBoxLayout* m_sceneArea = nullptr;
    QGridLayout* m_levelGrid = nullptr;
    QGridLayout* m_entryGrid = nullptr;
    QVBoxLayout* m_extraColumn = nullptr;
    QHBoxLayout* m_quickRow = nullptr;
    bool m_drawing = false;
    int m_stepsRunning = 0;  // steps of the cycle asked for and not yet answered
};
