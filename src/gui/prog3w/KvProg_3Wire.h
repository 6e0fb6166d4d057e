#pragma once

#include "core/data/DriverCatalogue.h"
#include "core/prog3w/PageTexts3w.h"
#include "core/prog3w/WorkingConfig.h"
#include "core/session/DriverSession.h"
#include "gui/app/PageHost.h"
#include "gui/prog3w/KvProg3wTab.h"

#include <QWidget>

#include <array>
#include <optional>
#include <vector>

struct AppContext;
class DriverDetailsPanel;
class StatusLamp;
class KvProg3w_ISP;
class KvProg3w_MainPage;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;

// The 3-wire programmer page (363): the connected driver's details, the model
// choice, the working configuration that every tab edits, its way to and from
// files and the programmer's configuration memory, and the nine tabs. The
// page's DriverSession keeps the 500 ms rhythm: it follows the programmer and
// polls the driver; the lot runners of the Main and ISP tabs carry their lots on it.
class KvProg_3Wire final : public QWidget, public LotRunQuery, public ConfigurationTaker {
    Q_OBJECT
public:
    KvProg_3Wire(AppContext& context, QWidget* parent = nullptr);
    ~KvProg_3Wire() override;

    bool isLotRunActive() const override { return m_lotMode != LotMode::Idle; }
    bool takeConfigurationFile(const QByteArray& bytes) override;

    // --- what the tabs reach ---
    AppContext& context() { return m_ctx; }
    DriverSession& session() { return *m_session; }
    WorkingConfig& config() { return m_config; }
    const WorkingConfig& config() const { return m_config; }
    const DriverCatalogue& catalogue() const { return m_catalogue; }
    LotMode lotMode() const { return m_lotMode; }
    void setLotMode(LotMode mode);
    bool programmerAttached() const { return m_attached; }
    bool driverConnected() const { return m_driverConnected; }
    // Whether the working configuration came from somewhere: a default file, an
    // import, the programmer or a driver. Until then nothing is written from it.
    bool configLoaded() const { return m_configLoaded; }

    // Main + the tabs the model's flags allow (and ISP while an image is
    // chosen), in their positions.
    std::vector<Tab3w> presentTabs() const;
    // Whether the working configuration and the tabs are being changed right
    // now (a focus loss inside a tab rebuild comes from there).
    bool reconfiguring() const { return m_reconfiguring > 0; }
    // Main + the tabs present, in their positions; the tab
    // `front` (Main when absent or not present) is shown.
    void RebuildTabs(std::optional<Tab3w> front = std::nullopt);
    // Every present tab shows the working configuration; then the enables.
    void LoadAllTabs();
    // The page's rule and every present tab's.
    void UpdateEnables();
    // Shows catalogue entry `index` in the model list without running the
    // handler of a user's model choice.
    void showModelInList(int index);
    // Takes a catalogue model and its default configuration as the working
    // configuration (a user's model choice, an image chosen on the ISP tab).
    // False when the default file could not be loaded: then nothing changed.
    bool takeModelWithDefaults(const DriverModel& model, std::optional<Tab3w> front = std::nullopt);
    // Takes every typed value whose edit timer has not fired yet.
    void commitPendingEdits();

    // --- for tests ---
    QTabWidget* tabWidget() const { return m_tabs; }
    KvProg3w_MainPage* mainPage() const { return m_main; }
    KvProg3w_ISP* ispPage() const { return m_isp; }
    KvProg3wTab* tab(Tab3w tab) const { return m_pages[static_cast<size_t>(tab)]; }
    QStringList tabCaptions() const;
    uint16_t programmerFirmware() const { return m_firmware; }

private:
    struct ReconfigureScope {
        explicit ReconfigureScope(int& depth) : m_depth(depth) { ++m_depth; }
        ~ReconfigureScope() { --m_depth; }
        ReconfigureScope(const ReconfigureScope&) = delete;
        ReconfigureScope& operator=(const ReconfigureScope&) = delete;
        int& m_depth;
    };

    void buildUi();
    void applyFonts();
    KvProg3wTab* makeTab(Tab3w tab, const Tab3wContext& c);

    // programmer and driver
    void checkProgrammer(bool attached);
    void onFirmwareVersion(bool ok, uint16_t firmware, uint16_t hardware);
    void askFirmwareVersion();
    void offerFirmwareUpdate();
    void onTicked();
    void onDriverSeen(const DriverParamBlock& block, const DriverModel& model, bool newlyConnected);
    void onDriverGone(bool wasConnected);
    void onUnknownPowerId(uint16_t powerId, bool wasConnected);
    bool showDriverDetails(const DriverParamBlock& block, const DriverModel& model);
    void clearDriverDetails();
    void showProgrammerState();
    void showDriverLamp();

    // configuration
    void takeConfiguration(const DriverModel& model, const DriverParamBlock& record,
                           std::optional<Tab3w> front = std::nullopt);
    void onModelActivated(int index);
    void onImport();
    void onExport();
    void onWriteConfig();
    void onReadConfig();
    void onConfigWritten(const ProgrammerConfigResult& result);
    void onConfigRead(const ProgrammerConfigResult& result);

    AppContext& m_ctx;
    DriverCatalogue m_catalogue;
    WorkingConfig m_config;
    LotMode m_lotMode = LotMode::Idle;
    bool m_attached = false;
    bool m_firmwareKnown = false;
    // Each attach asks for the programmer's version; an answer counts only for the
    // attach that asked (a quick replug can overtake a slow answer).
    int m_attachCount = 0;
    int m_versionAskedFor = -1;  // the attach whose version query is on its way, -1 for none
    uint16_t m_firmware = 0;
    uint16_t m_hardware = 0;
    bool m_driverConnected = false;
    bool m_configBusy = false;  // a read or write of the programmer's configuration runs
    bool m_configLoaded = false;
    int m_reconfiguring = 0;  // depth of takeConfiguration / RebuildTabs on the stack
    int m_modelIndex = -1;    // the list entry of the working model
    DriverDetails m_shown;    // the details as shown

    // controls
    DriverDetailsPanel* m_details = nullptr;
    StatusLamp* m_programmerLamp = nullptr;
    StatusLamp* m_driverLamp = nullptr;
    QList<QLabel*> m_captions;
    QList<QWidget*> m_values;
    QComboBox* m_modelSelect = nullptr;
    QPushButton* m_import = nullptr;
    QPushButton* m_export = nullptr;
    QPushButton* m_writeConfig = nullptr;
    QPushButton* m_readConfig = nullptr;
    QTabWidget* m_tabs = nullptr;
    std::array<KvProg3wTab*, kTab3wCount> m_pages{};
    KvProg3w_MainPage* m_main = nullptr;
    KvProg3w_ISP* m_isp = nullptr;

    DriverSession* m_session = nullptr;
};
