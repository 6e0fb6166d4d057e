#pragma once

#include "core/data/DriverCatalogue.h"
#include "core/data/DriverParamBlock.h"
#include "core/prog4w/DimmingProfile.h"
#include "gui/app/PageHost.h"

#include <QByteArray>
#include <QWidget>

#include <array>
#include <atomic>
#include <functional>
#include <optional>
#include <thread>

struct AppContext;
class DimmingCurveView;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QScrollBar;
class QTimer;
class QToolButton;
class SpinButton;

// The 4-wire programmer page in design mode: watches the programmer and the
// driver plugged into it, edits one configuration (model, operating current,
// 0-10V dimming profile), writes it to driver after driver in a lot run with a
// CSV lot record, saves and opens configuration files, hands the
// configuration to the database, and updates driver firmware lot-wise.
//
// Device work runs on worker threads (one poll, one settings write, one
// firmware transfer at a time) that come back with queued calls bound to the
// page; the destructor joins them.
class KvProg_4Wire final : public QWidget, public LotRunQuery {
    Q_OBJECT
public:
    enum class LotState { WaitDriver = 0, Programming = 1, Done = 2 };
    enum class UpdateState { WaitDriver = 0, Transferring = 1, Done = 2 };

    static constexpr int kWatchIntervalMs = 500;   // programmer attach watch
    static constexpr int kPollIntervalMs = 500;    // driver poll and lot supervision
    static constexpr int kProfileCommitMs = 1000;  // threshold / minimum-output edits
    static constexpr int kCurrentCommitMs = 1500;  // operating-current edit

    KvProg_4Wire(AppContext& context, QWidget* parent = nullptr);
    ~KvProg_4Wire() override;

    // LotRunQuery: a lot-programming run or a firmware lot update is active.
    bool isLotRunActive() const override { return m_lotProgramming || m_lotUpdate; }

    // State for tests and the dialogs.
    const DriverModel& model() const { return m_model; }
    const DriverParamBlock& editBlock() const { return m_editBlock; }
    const DriverParamBlock& readBlock() const { return m_readBlock; }
    bool driverConnected() const { return m_driverConnected; }
    bool programmerAttached() const { return m_programmerAttached; }
    LotState lotState() const { return m_lotState; }
    int programCounter() const { return m_programCounter; }
    int lotColour() const { return m_lotColour; }
    bool lotProgramming() const { return m_lotProgramming; }
    bool lotUpdate() const { return m_lotUpdate; }
    bool ispRunning() const { return m_ispRunning; }
    UpdateState updateState() const { return m_updateState; }
    uint16_t firmwarePowerId() const { return m_fwPowerId; }
    uint16_t firmwareVersion() const { return m_fwVersion; }
    DimmingCurveView* curveView() const { return m_chart; }

    // The profile display refresh: presets, field texts, which controls are writable, the curve.
    void refreshProfileDisplay();

private:
    void buildUi();
    void applyFonts();
    void applyEnables();
    void setStatusColour(QWidget* w, const QColor& c);
    void showLotStatus(const QString& text, int colour);
    void showProgrammerState();
    void showDriverDisconnected();
    void setInfoFieldsEmpty();

    // timers
    void onWatchTimer();
    void onPollTimer();

    // the poll worker and its result
    void startPoll();
    void reportFailedWrite();
    void onPollResult(int result, QByteArray bytes);
    void showBlock(bool firstConnect);
    void lotStep(bool driverPresent);

    // lot programming
    void onStartLot();
    void onStopLot();
    void startSettingsWrite();
    void onSettingsWritten(bool ok);

    // model, current, profile
    void onModelActivated(int row);
    void showCurrentRange();
    void onCurrentScroll(int action);
    void onCurrentEdited();
    void onCurrentTimer();
    void onProfileActivated(int row);
    void onProfileEdited(ProfileField field);
    void onProfileTimer(ProfileField field);
    void onSpin(ProfileField field, bool down);
    void onDimToOffToggled(bool checked);
    void showProfileValues();
    QLineEdit* profileEdit(ProfileField field) const;
    QTimer* profileTimer(ProfileField field) const;

    // files and database
    void onImport();
    void onExport();
    void onAddToDatabase();

    // firmware lot update
    void onFirmwarePathChanged(const QString& path);
    void showFirmwareRefused(const QString& modelText, const QString& message);
    void onBrowseFirmware();
    void onStartUpdate();
    void onStopUpdate();
    void updateStep(bool driverPresent);
    void startTransfer();
    void onTransferProgress(int percent);
    void onTransferResult(bool ok);

    void joinWorker(std::thread& t);
    // Joins the finished worker t and starts the next one in it; false when no thread could be made.
    bool startWorker(std::thread& t, std::function<void()> work);

    AppContext& m_ctx;

    DriverCatalogue m_catalogue;
    DriverModel m_model;
    DriverParamBlock m_readBlock;
    DriverParamBlock m_editBlock;
    ProfilePresets m_presets = DefaultProfilePresets();
    bool m_programmerAttached = false;
    bool m_driverConnected = false;
    bool m_lotProgramming = false;
    bool m_lotUpdate = false;
    bool m_ispRunning = false;
    LotState m_lotState = LotState::WaitDriver;
    UpdateState m_updateState = UpdateState::WaitDriver;
    int m_lotColour = 0;
    int m_programCounter = 0;
    std::optional<QByteArray> m_lastPollBlock;
    bool m_modelJustTaken = false;

    // firmware selection
    uint16_t m_fwPowerId = 0;
    uint16_t m_fwVersion = 0;
    QByteArray m_fwImage;

    // workers
    std::thread m_pollThread;
    std::atomic<bool> m_pollRunning{false};
    std::thread m_writeThread;
    std::atomic<bool> m_writeRunning{false};
    std::thread m_transferThread;
    std::atomic<bool> m_stopping{false};

    // timers
    QTimer* m_watchTimer = nullptr;
    QTimer* m_pollTimer = nullptr;
    QTimer* m_currentTimer = nullptr;
    std::array<QTimer*, 5> m_profileTimers{};

    // controls
    DimmingCurveView* m_chart = nullptr;
    QLabel* m_programmerPicture = nullptr;
    QLineEdit* m_programmerStatus = nullptr;
    QLabel* m_driverPicture = nullptr;
    QLineEdit* m_driverStatus = nullptr;
    QLineEdit* m_modelName = nullptr;
    QLineEdit* m_uid = nullptr;
    QLineEdit* m_operatingCurrent = nullptr;
    QLineEdit* m_maxOutputVoltage = nullptr;
    QLineEdit* m_hardwareRevision = nullptr;
    QLineEdit* m_firmwareRevision = nullptr;
    QLineEdit* m_function = nullptr;
    QLabel* m_onTimeLabel = nullptr;
    QLineEdit* m_onTime = nullptr;
    QLabel* m_startCounterLabel = nullptr;
    QLineEdit* m_startCounter = nullptr;
    QLabel* m_temperatureEventLabel = nullptr;
    QLineEdit* m_temperatureEvent = nullptr;
    QList<QLabel*> m_captions;
    QList<QWidget*> m_valueFields;

    QComboBox* m_modelSelect = nullptr;
    QScrollBar* m_currentScroll = nullptr;
    QLabel* m_currentMin = nullptr;
    QLabel* m_currentMax = nullptr;
    QLineEdit* m_current = nullptr;
    QComboBox* m_profile = nullptr;
    QLineEdit* m_maxThreshold = nullptr;
    SpinButton* m_maxSpin = nullptr;
    QLabel* m_maxRange = nullptr;
    QLineEdit* m_minThreshold = nullptr;
    SpinButton* m_minSpin = nullptr;
    QLabel* m_minRange = nullptr;
    QLineEdit* m_minOutput = nullptr;
    SpinButton* m_minOutputSpin = nullptr;
    QLabel* m_minOutputRange = nullptr;
    QLineEdit* m_dimToOff = nullptr;
    QCheckBox* m_dimToOffCheck = nullptr;
    QLabel* m_onCaption = nullptr;
    QLineEdit* m_onThreshold = nullptr;
    SpinButton* m_onSpin = nullptr;
    QLabel* m_onRange = nullptr;
    QLabel* m_offCaption = nullptr;
    QLineEdit* m_offThreshold = nullptr;
    SpinButton* m_offSpin = nullptr;
    QLabel* m_offRange = nullptr;

    QPushButton* m_startLot = nullptr;
    QPushButton* m_stopLot = nullptr;
    QLineEdit* m_counter = nullptr;
    QLineEdit* m_lotStatus = nullptr;
    QPushButton* m_import = nullptr;
    QPushButton* m_export = nullptr;
    QPushButton* m_addToDatabase = nullptr;

    QLineEdit* m_fwPath = nullptr;
    QToolButton* m_fwBrowse = nullptr;
    QLineEdit* m_fwModel = nullptr;
    QLineEdit* m_fwVersionField = nullptr;
    QProgressBar* m_fwProgress = nullptr;
    QPushButton* m_startUpdate = nullptr;
    QPushButton* m_stopUpdate = nullptr;
};
