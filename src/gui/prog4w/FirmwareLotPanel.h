#pragma once

#include "core/data/DriverCatalogue.h"
#include "core/fw/FirmwareImageHeader.h"
#include "core/session/LotMachines.h"

#include <QByteArray>
#include <QGroupBox>

#include <optional>

struct AppContext;
class DriverSession;
class HistoryLotStart;
class LotRunner;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QToolButton;

// The "Firmware update" group of the design page: choosing a driver firmware
// image and starting or stopping the firmware lot update, which the page's
// LotRunner carries out (the transfer, the "Lot ISP Recoder.csv" record, the
// event lines) once the window's lot history has taken the lot. The update's status and counter are the runner's; the
// page shows them (shared with lot programming). The panel shows its progress.
class FirmwareLotPanel final : public QGroupBox {
    Q_OBJECT
public:
    // `catalogue`, `runner` and `start` are the page's (not owned).
    FirmwareLotPanel(AppContext& context, DriverSession& session, const DriverCatalogue& catalogue, LotRunner& runner,
                     HistoryLotStart& start, QWidget* parent = nullptr);

    const FirmwareLot& lot() const;
    uint16_t imagePowerId() const { return m_header ? m_header->powerId : 0; }
    uint16_t imageVersion() const { return m_header ? m_header->version : 0; }

    // Enables after every change: busy is a lot programming run or this update.
    void applyEnables(bool busy, bool lotProgramming);
    void addCaptionsTo(QList<QLabel*>& captions) const;

Q_SIGNALS:
    void stateChanged();  // the page applies its enable rules

private:
    void onPathChanged(const QString& path);
    void refuse(const QString& modelText, const QString& message);
    void onBrowse();
    void onStart();
    void onStop();

    AppContext& m_ctx;
    DriverSession& m_session;
    const DriverCatalogue& m_catalogue;
    LotRunner& m_runner;
    HistoryLotStart& m_historyStart;
    std::optional<FirmwareImageHeader> m_header;  // of the image chosen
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
