#pragma once

#include "core/data/ConfigDatabase.h"
#include "core/data/DriverCatalogue.h"
#include "core/data/DriverParamBlock.h"
#include "core/data/LotRecord.h"
#include "core/prog4w/PmLot.h"
#include "gui/app/PageHost.h"

#include <QWidget>

#include <memory>
#include <thread>
#include <vector>

struct AppContext;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;
class QTimer;

// The 4-wire production page: a configuration of the database is written to
// the drivers of a lot, one after the other, and every driver is recorded in
// the production lot record and the event log.
//
// Device work never blocks the window: driver polls and settings writes run on
// one worker thread at a time and come back through queued calls bound to the
// page, so a result for a page that is gone is dropped. The destructor joins
// the worker.
class KvProg4w_Pm final : public QWidget, public LotRunQuery {
    Q_OBJECT
public:
    static constexpr int kTickMs = 500;
    static constexpr int kEditCommitMs = 500;

    KvProg4w_Pm(AppContext& context, QWidget* parent = nullptr);
    ~KvProg4w_Pm() override;

    // LotRunQuery
    bool isLotRunActive() const override { return m_lot.running(); }

    // The 500 ms tick: programmer state, driver poll or lot step. Public so a
    // test can drive a lot quickly; with manual ticks the timer stays off.
    void tick();
    void setManualTicks(bool manual);
    bool workerBusy() const { return m_workerBusy; }

    const PmLot& lot() const { return m_lot; }
    bool driverConnected() const { return m_driverConnected; }
    bool programmerConnected() const { return m_programmerConnected; }
    const DriverModel& model() const { return m_model; }
    const std::vector<DatabaseEntry>& configurations() const { return m_entries; }
    QString csvFolder() const { return m_csvFolder; }
    QString csvFile() const { return m_csvFile; }
    int quantity() const { return m_quantity; }
    // Colour of the status text (lot result flag) and of the two state texts.
    QColor statusColour() const;
    QString statusText() const { return m_statusText; }

    void onStartLot();
    void onStopLot();
    void onDeleteItem();
    void onRenameItem();
    void onExportConfig();
    void onSelectFolder();

private:
    struct PollResult {
        int code = 1;  // the command's result: 0 block read, 2 no driver, 1 link busy
        DriverParamBlock block;
    };

    void buildUi();
    void loadCatalogue();
    void listConfigurations();
    void applyEnableRules();
    void prepareCsvFolder();
    void showProgrammerState();
    void showDriverDisconnected();
    void showDriver(const DriverModel& model, const DriverParamBlock& block);
    void showLotStatus();
    static void setTextColour(QWidget* widget, const QColor& colour);
    int selectedConfiguration();  // -1 after its message
    void onModelSelected(int index);
    void commitLotText();
    void commitQuantity();

    bool startWorker(std::function<void()> job);
    void startPoll();
    void startWrite(const DriverParamBlock& lotBlock);
    void onPollResult(const PollResult& result);
    void onWriteResult(bool ok, bool fromWorker);
    void carryOut(const PmLotActions& actions);
    void endLotRun();
    void logEvent(const QString& text);
    void scheduleTick();
    // Results that arrive while a handler or a message box runs wait for it.
    bool deferWhileBusy(std::function<void()> again);

    AppContext& m_context;
    DriverCatalogue m_catalogue;
    DriverModel m_model;
    std::vector<DatabaseEntry> m_entries;

    bool m_programmerConnected = false;
    bool m_programmerShown = false;
    bool m_driverConnected = false;
    DriverParamBlock m_readBlock;
    DriverModel m_driverModel;

    PmLot m_lot;
    DatabaseEntry m_lotEntry;
    QString m_lotText;
    QString m_lotModelName;
    int m_quantity = 1;
    QString m_csvFolder;
    QString m_csvFile;
    std::unique_ptr<ProductionRecorder> m_recorder;
    bool m_stopRequested = false;  // Stop pressed while a settings write was on its way

    QTimer* m_tickTimer = nullptr;
    QTimer* m_lotTextTimer = nullptr;
    QTimer* m_quantityTimer = nullptr;
    bool m_manualTicks = false;
    int m_busyDepth = 0;

    std::thread m_worker;
    bool m_workerBusy = false;

    // Controls
    QComboBox* m_modelCombo = nullptr;
    QTableWidget* m_configList = nullptr;
    QLineEdit* m_lotEdit = nullptr;
    QLineEdit* m_quantityEdit = nullptr;
    QLineEdit* m_csvEdit = nullptr;
    QLineEdit* m_counterEdit = nullptr;
    QPlainTextEdit* m_statusEdit = nullptr;
    QString m_statusText;
    QLineEdit* m_programmerStateEdit = nullptr;
    QLineEdit* m_driverStateEdit = nullptr;
    QLabel* m_programmerPicture = nullptr;
    QLabel* m_driverPicture = nullptr;
    QPushButton* m_startButton = nullptr;
    QPushButton* m_stopButton = nullptr;
    QPushButton* m_deleteButton = nullptr;
    QPushButton* m_renameButton = nullptr;
    QPushButton* m_exportButton = nullptr;
    QPushButton* m_folderButton = nullptr;
    // Driver information: Model Name, UID, Operating Current, Max Output
    // Voltage, Hardware Revision, Firmware Revision, 0-10V Function, On Time,
    // Start Counter, Temperature Event.
    std::array<QLineEdit*, 10> m_infoEdits{};
    std::array<QLabel*, 10> m_infoLabels{};
};
