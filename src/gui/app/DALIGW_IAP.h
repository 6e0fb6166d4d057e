#pragma once

#include <QByteArray>
#include <QDialog>
#include <QPointer>

#include <cstdint>

class DriverSession;
class Prompts;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QToolButton;

// "Firmware Update": writes new firmware into the attached programmer, from a
// file ("HID_APP.bin") or from the image built into the program. Its link
// commands go through the programmer's session (null: no programmer support).
class DALIGW_IAP final : public QDialog {
    Q_OBJECT
public:
    enum Mode { FileMode = 0, BuiltInMode = 1 };
    static constexpr qint64 kMaxFileSize = 124928;  // 0x1E800
    static constexpr const char* kFileName = "HID_APP.bin";

    DALIGW_IAP(DriverSession* session, Prompts& prompts, QWidget* parent = nullptr);
    ~DALIGW_IAP() override;

    // Set by the opener before the dialog is shown.
    int mode = FileMode;
    uint16_t firmware = 0;
    uint16_t hardware = 0;
    QString infoText;  // built-in mode: the opener's explanation

    // The image built into the program (zero-padded to a multiple of 4 when sent).
    static QByteArray BuiltInImage();

    // Prepares the controls as the dialog opens (also run by showEvent).
    void prepare();
    void setFileName(const QString& path);
    // "Start ISP". Returns whether a transfer was started.
    bool startIsp();
    bool transferRunning() const { return m_transferring; }

    QPlainTextEdit* infoBox() const { return m_info; }
    QLineEdit* fileEdit() const { return m_fileEdit; }
    QLineEdit* lengthEdit() const { return m_lengthEdit; }
    QProgressBar* progressBar() const { return m_progress; }
    QPushButton* startButton() const { return m_start; }

public Q_SLOTS:
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void onProgress(int percent, int outcome);
    void setControlsEnabled(bool enabled);
    void startTransfer(const QByteArray& image);
    bool programmerConnected() const;

    QPointer<DriverSession> m_session;
    Prompts& m_prompts;
    bool m_prepared = false;
    QPlainTextEdit* m_info;
    QLabel* m_selectLabel;
    QLineEdit* m_fileEdit;
    QToolButton* m_browse;
    QLineEdit* m_lengthEdit;
    QLabel* m_bytesLabel;
    QProgressBar* m_progress;
    QPushButton* m_start;
    QGroupBox* m_group;
    bool m_transferring = false;
};
