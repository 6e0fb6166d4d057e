#pragma once

#include "core/data/DriverCatalogue.h"
#include "core/data/DriverParamBlock.h"
#include "core/session/LotMachines.h"
#include "gui/app/PageHost.h"

#include <QByteArray>
#include <QWidget>

#include <optional>

struct AppContext;
class DimmingCurveView;
class DriverDetailsPanel;
class DriverSession;
class FittingLineEdit;
class ProfileEditor;
class QComboBox;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QToolButton;
class StatusLamp;
struct FirmwareTransferResult;
struct SettingsWriteResult;

// The 4-wire programmer page in design mode: shows the programmer and the
// driver plugged into it, edits one configuration (model, operating current,
// 0-10V dimming profile), writes it to driver after driver in a lot run with a
// CSV lot record, saves and opens configuration files, hands the
// configuration to the database, and updates driver firmware lot-wise.
//
// The page renders what its DriverSession reports and carries out what its two
// lot machines (LotRun, FirmwareLot) ask for; it owns no thread.
class KvProg_4Wire final : public QWidget, public LotRunQuery {
    Q_OBJECT
public:
    static constexpr int kSettleAfterUpdateMs = 1000;  // the driver restarts into its new firmware

    KvProg_4Wire(AppContext& context, QWidget* parent = nullptr);
    ~KvProg_4Wire() override;

    // LotRunQuery: a lot-programming run or a firmware lot update is active.
    bool isLotRunActive() const override { return m_lot.running() || m_firmwareLot.running(); }

    // State for tests and the dialogs.
    const DriverModel& model() const { return m_model; }
    const DriverParamBlock& editBlock() const { return m_editBlock; }
    const DriverParamBlock& readBlock() const { return m_readBlock; }
    bool driverConnected() const;
    bool programmerAttached() const;
    const LotRun& lot() const { return m_lot; }
    const FirmwareLot& firmwareLot() const { return m_firmwareLot; }
    int lotColour() const { return static_cast<int>(m_lotColour); }
    bool ispRunning() const;
    uint16_t firmwarePowerId() const { return m_fwPowerId; }
    uint16_t firmwareVersion() const { return m_fwVersion; }
    DimmingCurveView* curveView() const;
    DriverSession* session() const { return m_session; }

private:
    void buildUi();
    void applyFonts();
    void applyEnables();
    void showLotStatus(const LotStatusStyle& style);
    void showProgrammerState(bool attached);
    void showDriverState(bool connected);

    // session events
    void onAttachedChanged(bool attached);
    void onTick();
    void onDriverSeen(const DriverParamBlock& block, const DriverModel& model, bool newlyConnected);
    void onDriverGone(bool wasConnected);
    void onUnknownPowerId(uint16_t powerId, bool wasConnected);
    void onSettingsWritten(const SettingsWriteResult& result);
    void onTransferDone(const FirmwareTransferResult& result);
    void showBlock(const DriverModel& driverModel, bool firstConnect);

    // lot programming and firmware lot update
    void onStartLot();
    void onStopLot();
    void carryOut(const LotActions& actions);
    void onStartUpdate();
    void onStopUpdate();
    void carryOutUpdate(const LotActions& actions);

    // model, files, database, firmware image
    void onModelActivated(int row);
    void onImport();
    void onExport();
    void onAddToDatabase();
    void onFirmwarePathChanged(const QString& path);
    void showFirmwareRefused(const QString& modelText, const QString& message);
    void onBrowseFirmware();

    AppContext& m_ctx;
    DriverSession* m_session = nullptr;

    DriverCatalogue m_catalogue;
    DriverModel m_model;
    DriverParamBlock m_readBlock;
    DriverParamBlock m_editBlock;
    std::optional<QByteArray> m_lastPollBlock;

    LotRun m_lot{ProgrammerFamily::FourWire};
    FirmwareLot m_firmwareLot;
    const LotStatusTable m_lotTexts = DesignLotStatusTable();
    const LotStatusTable m_updateTexts = FirmwareLotStatusTable4w();
    LotColour m_lotColour = LotColour::Green;

    // firmware selection
    uint16_t m_fwPowerId = 0;
    uint16_t m_fwVersion = 0;
    QByteArray m_fwImage;

    // controls
    StatusLamp* m_programmerLamp = nullptr;
    StatusLamp* m_driverLamp = nullptr;
    DriverDetailsPanel* m_details = nullptr;
    ProfileEditor* m_editor = nullptr;
    QComboBox* m_modelSelect = nullptr;
    QPushButton* m_startLot = nullptr;
    QPushButton* m_stopLot = nullptr;
    QLineEdit* m_counter = nullptr;
    FittingLineEdit* m_lotStatus = nullptr;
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
    QList<QWidget*> m_values;  // value fields of the page's own (red, italic)
};
