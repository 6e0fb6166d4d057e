#pragma once

#include <QByteArray>
#include <QDialog>

#include <array>
#include <cstdint>

struct AppContext;
class DaliSession;
struct ScheduleReadBack;
class QCheckBox;
class QLineEdit;
class QProgressBar;
class QPushButton;

// "网关参数查询&修改": a gateway's identity, its Modbus address, the presets of
// its two inputs, and its schedule file ("定时设置": upload "GWCron.bin", read
// it back, switch the schedule on and off).
class DALIGW_ParameterQueryAndModify final : public QDialog {
    Q_OBJECT
public:
    // itemData: the gateway item of the device tree (its low byte is the address).
    DALIGW_ParameterQueryAndModify(AppContext& context, uint32_t itemData, QWidget* parent = nullptr);
    ~DALIGW_ParameterQueryAndModify() override;

    int gatewayAddress() const { return m_gateway; }
    int newAddress() const { return m_newAddress; }
    // Preset i (input 1 pressed, input 1 released, input 2 pressed, input 2 released).
    uint8_t presetAddress(int i) const { return m_presetAddress[static_cast<size_t>(i)]; }
    uint8_t presetCommand(int i) const { return m_presetCommand[static_cast<size_t>(i)]; }
    bool uploadRunning() const { return m_uploading; }

    void queryInfo();                      // "查询参数"
    void setAddress();                     // "设置地址"
    void readPresets();                    // "IN读取"
    void writePresets();                   // "IN设置"
    void setPresetUsed(int i, bool used);  // the preset's check box
    // "启动升级". Returns whether an upload was started.
    bool startUpload();
    // "读取定时文件".
    void readSchedule();
    void setScheduleEnabled(bool on);  // "开启定时", "关闭定时"

public Q_SLOTS:
    // Waits for a running upload: the dialog closes when it ends.
    void reject() override;

private:
    void onAddressEdited(const QString& text);
    void onPresetEdited(int i, bool command, const QString& text);
    void showPreset(int i);
    void showFileLength(const QString& path);
    void onUploadFinished(int outcome);
    void startUploadWorker(const QByteArray& padded);
    void saveSchedule(const ScheduleReadBack& back);
    // Every request of the dialog (address, identity, presets, schedule).
    void setRequestsEnabled(bool enabled);

    AppContext& m_context;
    DaliSession* m_session;
    int m_gateway = 0;
    int m_newAddress = 0;
    std::array<uint8_t, 4> m_presetAddress{};
    std::array<uint8_t, 4> m_presetCommand{};
    bool m_closeWhenDone = false;
    bool m_uploading = false;
    bool m_readingSchedule = false;

    QLineEdit* m_address;
    QPushButton* m_setAddress;
    QPushButton* m_query;
    QLineEdit* m_info;
    std::array<QCheckBox*, 4> m_presetUsed{};
    std::array<QLineEdit*, 4> m_presetAddressBox{};
    std::array<QLineEdit*, 4> m_presetCommandBox{};
    QPushButton* m_readPresets;
    QPushButton* m_writePresets;
    QLineEdit* m_file;
    QPushButton* m_browse;
    QLineEdit* m_length;
    QPushButton* m_uploadButton;
    QProgressBar* m_progress;
    QPushButton* m_readSchedule;
    QPushButton* m_scheduleOn;
    QPushButton* m_scheduleOff;
    QLineEdit* m_entries;
};
