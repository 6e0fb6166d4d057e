#pragma once

#include "core/data/DriverCatalogue.h"
#include "core/data/DriverParamBlock.h"
#include "core/session/LotMachines.h"
#include "gui/app/PageHost.h"

#include <QByteArray>
#include <QWidget>

#include <memory>
#include <optional>

struct AppContext;
class DimmingCurveView;
class DriverDetailsPanel;
class DriverSession;
class FirmwareLotPanel;
class FittingLineEdit;
class HistoryLotStart;
class LotRunner;
class ProfileEditor;
class QComboBox;
class QLineEdit;
class QPushButton;
class StatusLamp;

// The 4-wire programmer page in design mode: shows the programmer and the
// driver plugged into it, edits one configuration (model, operating current,
// 0-10V dimming profile), writes it to driver after driver in a lot run with a
// CSV lot record, saves and opens configuration files, hands the
// configuration to the database, and updates driver firmware lot-wise.
//
// The page renders what its DriverSession reports; its LotRunner carries out
// the lot programming and the firmware lot update (chosen and started in its
// FirmwareLotPanel), and the page shows the runner's status and counter. It
// owns no thread.
class KvProg_4Wire final : public QWidget, public LotRunQuery, public ConfigurationTaker {
    Q_OBJECT
public:
    KvProg_4Wire(AppContext& context, QWidget* parent = nullptr);
    ~KvProg_4Wire() override;

    // LotRunQuery: a lot-programming run or a firmware lot update is active, or
    // starting (the lot history has not answered Start yet).
    bool isLotRunActive() const override;
    bool takeConfigurationFile(const QByteArray& bytes) override;

    // State for tests and the dialogs.
    const DriverModel& model() const { return m_model; }
    const DriverParamBlock& editBlock() const { return m_editBlock; }
    const DriverParamBlock& readBlock() const { return m_readBlock; }
    bool driverConnected() const;
    bool programmerAttached() const;
    const LotRun& lot() const;
    const FirmwareLot& firmwareLot() const;
    int lotColour() const { return static_cast<int>(m_lotColour); }
    bool ispRunning() const;
    bool lotStarting() const;        // Start waits for the lot history's answer
    bool lotHistoryPending() const;  // a verdict waits for the lot history to keep it
    uint16_t firmwarePowerId() const;
    uint16_t firmwareVersion() const;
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
    void showBlock(const DriverModel& driverModel, bool firstConnect);

    // lot programming and firmware lot update
    // Shows why the edited configuration may not be used (current outside the
    // model's range when `current`, a profile that is none of the five) and
    // answers true; false when it may.
    bool refuseConfig(bool current);
    void onStartLot();
    void onStopLot();

    // model, files, database
    void onModelActivated(int row);
    void onImport();
    void onExport();
    void onAddToDatabase();

    AppContext& m_ctx;
    DriverSession* m_session = nullptr;

    DriverCatalogue m_catalogue;
    DriverModel m_model;
    DriverParamBlock m_readBlock;
    DriverParamBlock m_editBlock;
    std::optional<QByteArray> m_lastPollBlock;

    LotRunner* m_runner = nullptr;
    std::unique_ptr<HistoryLotStart> m_start;  // both lots start in the lot history's answer
    LotColour m_lotColour = LotColour::Green;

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
    FirmwareLotPanel* m_firmware = nullptr;
    QList<QWidget*> m_values;  // value fields of the page's own (red, italic)
};
