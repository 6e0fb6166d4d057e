#pragma once

#include "core/data/DriverCatalogue.h"
#include "core/data/DriverParamBlock.h"
#include "core/session/LotMachines.h"

#include <QByteArray>
#include <QGroupBox>

#include <functional>

struct AppContext;
class DriverSession;
class FormRows;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QToolButton;
struct FirmwareTransferResult;

// The "Firmware update" group of the design page: choosing a driver firmware
// image and the firmware lot update that writes it to driver after driver
// through the page's session, with the "Lot ISP Recoder.csv" record. The
// update's status and counter are shown by the page (shared with lot
// programming): the panel reports them with statusChanged and counterChanged.
class FirmwareLotPanel final : public QGroupBox {
    Q_OBJECT
public:
    static constexpr int kSettleAfterUpdateMs = 1000;  // the driver restarts into its new firmware

    // `catalogue` is the page's (not owned); `driverModelText` gives the model name the page shows.
    FirmwareLotPanel(AppContext& context, DriverSession& session, const DriverCatalogue& catalogue,
                     std::function<QString()> driverModelText, QWidget* parent = nullptr);

    const FirmwareLot& lot() const { return m_lot; }
    uint16_t imagePowerId() const { return m_powerId; }
    uint16_t imageVersion() const { return m_version; }

    // What the page's session reports, passed on while an update runs.
    void tick(bool* poll);
    void driverPresent(const DriverParamBlock& driver);
    void driverRemoved();
    // Enables after every change: busy is a lot programming run or this update.
    void applyEnables(bool busy, bool lotProgramming);
    void addCaptionsTo(QList<QLabel*>& captions) const;

Q_SIGNALS:
    void statusChanged(const LotStatusStyle& style);
    void counterChanged(int counter);
    void stateChanged();  // the page applies its enable rules

private:
    void onPathChanged(const QString& path);
    void refuse(const QString& modelText, const QString& message);
    void onBrowse();
    void onStart();
    void onStop();
    void onTransferDone(const FirmwareTransferResult& result);
    void carryOut(const LotActions& actions);

    AppContext& m_ctx;
    DriverSession& m_session;
    const DriverCatalogue& m_catalogue;
    std::function<QString()> m_driverModelText;
    FirmwareLot m_lot;
    const LotStatusTable m_texts = FirmwareLotStatusTable4w();
    uint16_t m_powerId = 0;
    uint16_t m_version = 0;
    QByteArray m_image;
    QList<QLabel*> m_captions;

    QLineEdit* m_path = nullptr;
    QToolButton* m_browse = nullptr;
    QLineEdit* m_model = nullptr;
    QLineEdit* m_versionField = nullptr;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_start = nullptr;
    QPushButton* m_stop = nullptr;
};
