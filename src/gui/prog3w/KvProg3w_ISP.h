#pragma once

#include "core/fw/FirmwareImageHeader.h"
#include "core/link/FirmwareTransfer.h"
#include "core/session/LotRunner.h"
#include "gui/prog3w/KvProg3wTab.h"

#include <QByteArray>

#include <memory>

class HistoryLotStart;
class KvProg_3Wire;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QToolButton;

// "ISP": a driver firmware image is chosen and checked; online it updates the
// drivers plugged into the programmer one after another (lot firmware update,
// carried out by the tab's LotRunner on the page's session), offline it is
// stored in the programmer and what the programmer holds is read back.
class KvProg3w_ISP final : public KvProg3wTab {
    Q_OBJECT
public:
    KvProg3w_ISP(KvProg_3Wire& page, const Tab3wContext& context, QWidget* parent = nullptr);
    ~KvProg3w_ISP() override;

    void UpdateEnables() override;

    // Checks the image file at `path` (the browse dialog and the end of typing call it).
    void selectImage(const QString& path);
    bool imageSelected() const { return m_selected; }
    const QByteArray& image() const { return m_image; }

    // The programmer went: a store on its way fails (the lot's runner ends the lot itself).
    void programmerGone();

    const FirmwareLot& lot() const { return m_runner->firmwareLot(); }
    LotRunner& runner() const { return *m_runner; }
    // Start asked the lot history and waits for its answer (the lot starts in it).
    bool lotStarting() const;

private:
    void buildUi();
    void refuse(const QString& modelText, const QString& message);
    void onBrowse();
    void onStore();
    void onUpload();
    void onStartLot();
    void onStopLot();
    void onTransferProgress(int percent);
    void onTransferDone(const FirmwareTransferResult& result);
    void onStoreStateSet(int result, uint8_t status);
    void finishStore(bool ok);
    void showLotStatus(const LotStatusStyle& style);

    KvProg_3Wire& m_page;
    LotRunner* m_runner = nullptr;
    std::unique_ptr<HistoryLotStart> m_start;  // Start with the lot history
    bool m_storing = false;                    // the image is on its way to the programmer

    // the image chosen: the bytes checked are the bytes sent
    bool m_selected = false;
    QByteArray m_image;
    QString m_imageName;  // file name without its folder
    FirmwareImageHeader m_header;
    DriverModel m_imageModel;
    bool m_uploadRunning = false;  // the stored-image query asked of the session
    bool m_stateAsked = false;     // the programmer state after a store, asked of the session

    QLineEdit* m_path = nullptr;
    QToolButton* m_browse = nullptr;
    QLineEdit* m_model = nullptr;
    QLineEdit* m_version = nullptr;
    QLabel* m_compileLabel = nullptr;
    QLineEdit* m_compileTime = nullptr;
    QProgressBar* m_progress = nullptr;
    QLineEdit* m_counter = nullptr;
    QLineEdit* m_lotStatus = nullptr;
    QPushButton* m_startLot = nullptr;
    QPushButton* m_stopLot = nullptr;
    QPushButton* m_store = nullptr;
    QPushButton* m_storeWithConfig = nullptr;
    QPushButton* m_upload = nullptr;
    QPlainTextEdit* m_info = nullptr;
};
