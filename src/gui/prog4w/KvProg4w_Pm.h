#pragma once

#include "core/app/Worker.h"
#include "core/data/ConfigDatabase.h"
#include "core/data/DriverCatalogue.h"
#include "core/data/DriverParamBlock.h"
#include "core/prog4w/PmLot.h"
#include "gui/app/PageHost.h"

#include <QWidget>

#include <memory>
#include <vector>

struct AppContext;
class DriverDetailsPanel;
class DriverSession;
class HistoryLotLink;
class LotRunner;
class StatusLamp;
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
// The page renders what its DriverSession reports (programmer, driver) and
// what its LotRunner reports of the lot (status, counter, its end); the runner
// carries the lot out and records its drivers in the window's lot history. The
// database is read and parsed on a thread of the page's own worker: the list
// fills in the listing's result, and until then nothing acts on the list.
class KvProg4w_Pm final : public QWidget, public LotRunQuery {
    Q_OBJECT
public:
    static constexpr int kEditCommitMs = 500;

    KvProg4w_Pm(AppContext& context, QWidget* parent = nullptr);
    ~KvProg4w_Pm() override;

    // LotRunQuery
    bool isLotRunActive() const override;

    // The 500 ms tick: programmer state, driver poll or lot step. Public so a
    // test can drive a lot quickly; with manual ticks the timer stays off.
    void tick();
    void setManualTicks(bool manual);
    // A poll or write on its way, a listing of the database on its way (also one
    // whose result will be dropped), or a verdict not yet kept by the lot history.
    bool workerBusy() const;
    // The database is being read for the list; the list is empty until then.
    bool listing() const { return m_listing; }
    // Start has asked the lot history for the lot; the lot starts in its answer.
    bool lotStarting() const { return m_starting; }

    const PmLot& lot() const;
    bool driverConnected() const;
    bool programmerConnected() const;
    const DriverModel& model() const { return m_model; }
    const std::vector<DatabaseEntry>& configurations() const { return m_entries; }
    QString csvFolder() const { return m_csvFolder; }
    QString csvFile() const;
    int quantity() const { return m_quantity; }
    // Colour of the status text (lot result flag) and of the two state texts.
    QColor statusColour() const;
    QString statusText() const;

    void onStartLot();
    void onStopLot();
    void onDeleteItem();
    void onRenameItem();
    void onExportConfig();
    void onSelectFolder();

private:
    void buildUi();
    void loadCatalogue();
    // Starts reading the model's configurations; a listing started later wins.
    // `selectRow`: the row chosen once the list is filled (-1: none).
    void listConfigurations(int selectRow = -1);
    void showConfigurations(DatabaseListing listing, int selectRow);
    void applyEnableRules();
    void prepareCsvFolder();
    void showProgrammerState(bool attached);
    void showDriverDisconnected();
    void showDriver(const DriverModel& model, const DriverParamBlock& block);
    void showLotStatus();
    int selectedConfiguration();  // -1 after its message
    void onModelSelected(int index);
    void commitLotText();
    void commitQuantity();

    bool lotStarted() const;
    void startLot(const DatabaseEntry& entry, const QString& modelName, const QString& lotText, int quantity,
                  const QString& csvFolder, std::shared_ptr<HistoryLotLink> history);
    void onTick();
    void onDriverSeen(const DriverParamBlock& block, const DriverModel& model, bool newlyConnected);
    void onDriverGone(bool wasConnected);
    void onUnknownPowerId(uint16_t powerId, bool wasConnected);
    void logEvent(const QString& text);

    AppContext& m_context;
    DriverSession* m_session = nullptr;
    DriverCatalogue m_catalogue;
    DriverModel m_model;
    std::vector<DatabaseEntry> m_entries;
    bool m_listing = false;
    unsigned m_listGeneration = 0;  // the listing whose result fills the list

    DriverParamBlock m_readBlock;
    DriverModel m_driverModel;

    LotRunner* m_runner = nullptr;
    std::shared_ptr<HistoryLotLink> m_history;  // the lot's line to the lot history (kept until the next lot)
    bool m_starting = false;
    int m_quantity = 1;
    QString m_csvFolder;

    QTimer* m_lotTextTimer = nullptr;
    QTimer* m_quantityTimer = nullptr;

    // Controls
    QComboBox* m_modelCombo = nullptr;
    QTableWidget* m_configList = nullptr;
    QLineEdit* m_lotEdit = nullptr;
    QLineEdit* m_quantityEdit = nullptr;
    QLineEdit* m_csvEdit = nullptr;
    QLineEdit* m_counterEdit = nullptr;
    QPlainTextEdit* m_statusEdit = nullptr;
    StatusLamp* m_programmerLamp = nullptr;
    StatusLamp* m_driverLamp = nullptr;
    DriverDetailsPanel* m_details = nullptr;
    QPushButton* m_startButton = nullptr;
    QPushButton* m_stopButton = nullptr;
    QPushButton* m_deleteButton = nullptr;
    QPushButton* m_renameButton = nullptr;
    QPushButton* m_exportButton = nullptr;
    QPushButton* m_folderButton = nullptr;

    // Last: its threads are joined before anything else of the page goes.
    Worker m_listWorker{this};
};
