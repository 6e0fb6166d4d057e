#pragma once

#include <QDockWidget>

class CMainFrame;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTimer;
class SimBackend;
class SimDaliGateway;

// The "Simulator" dock: the simulated desk at the user's hands. Attach or
// remove a programmer, plug or unplug a driver (model, UID, firmware
// version), trigger faults and set the reply latency; add or remove a DALI
// gateway with sample devices and arm gateway faults. Scenarios never match
// widgets inside it (they drive the desk with their own steps).
class SimulatorDock final : public QDockWidget {
    Q_OBJECT
public:
    // dali may be null (no DALI section).
    SimulatorDock(SimBackend* sim, SimDaliGateway* dali, QWidget* parent = nullptr);
    // Makes the dock and puts it where the tool shows it: a tab beside the device
    // tree, the tree's tab in front, and an entry in View > Toolbars and Docking Windows.
    static SimulatorDock* addTo(CMainFrame* frame, SimBackend* sim, SimDaliGateway* dali);

    // Shows the desk as it is now (also run every 500 ms: faults can unplug).
    void refresh();
    QString statusText() const;

    void attach();
    void removeProgrammer();
    // Plugs the driver the fields describe; false (with the reason in the
    // status line) when a field does not parse.
    bool plug();
    void unplug();
    void triggerFault();
    void clearFaults();
    // DALI: a gateway at the address box's address with one device of each kind.
    bool addDaliGateway();
    bool removeDaliGateway();
    void armDaliFault();
    void clearDaliFaults();

private:
    void kindChanged();
    void setError(const QString& text);

    SimBackend* m_sim;
    QComboBox* m_kind;
    QSpinBox* m_firmware;
    QPushButton* m_attach;
    QPushButton* m_remove;
    QSpinBox* m_powerId;
    QLineEdit* m_uid;
    QLineEdit* m_driverFirmware;
    QPushButton* m_plug;
    QPushButton* m_unplug;
    QComboBox* m_fault;
    QSpinBox* m_faultCount;
    QPushButton* m_trigger;
    QPushButton* m_clear;
    QSpinBox* m_latency;
    SimDaliGateway* m_dali;
    QSpinBox* m_daliAddress = nullptr;
    QComboBox* m_daliFault = nullptr;
    QSpinBox* m_daliFaultCount = nullptr;
    QSpinBox* m_daliLatency = nullptr;
    QLabel* m_status;
    QLabel* m_error;
    QTimer* m_timer;
};
