#pragma once

#include "core/prog3w/MainTabRules.h"
#include "core/session/LotRunner.h"
#include "gui/prog3w/KvProg3wTab.h"

#include <array>
#include <memory>

class CurveChart3w;
class HistoryLotStart;
class KvProg_3Wire;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollBar;
class QTimer;
class SpinButton;

// "Main": the operating current, the 0-10V profile with its curve, soft start,
// and lot programming of drivers with the working configuration (carried out
// by the tab's LotRunner on the page's session; the tab shows its events).
class KvProg3w_MainPage final : public KvProg3wTab {
    Q_OBJECT
public:
    static constexpr int kCurrentCommitMs = 1500;
    static constexpr int kProfileCommitMs = 1000;
    static constexpr int kLotFontPixels = 18;

    KvProg3w_MainPage(KvProg_3Wire& page, const Tab3wContext& context, QWidget* parent = nullptr);
    ~KvProg3w_MainPage() override;

    void LoadFromRecord() override;
    void UpdateEnables() override;
    void commitPendingEdits() override;

    const LotRun& lot() const { return m_runner->programmingLot(); }
    LotRunner& runner() const { return *m_runner; }
    // Start asked the lot history and waits for its answer (the lot starts in it).
    bool lotStarting() const;
    CurveChart3w* chart() const { return m_chart; }
    const ProfilePresets& presets() const { return m_presets; }

private:
    void buildUi();
    // keepTyped: a threshold or minimum output still waiting for its timer keeps its typed text.
    void showProfileValues(bool keepTyped);
    void showField(ProfileField field);
    void drawCurve();
    void showCurrent();

    void onCurrentEdited();
    void onCurrentTimer();
    void onCurrentScrolled(int value);
    void onProfileActivated(int row);
    void onEntryEdited(ProfileField field);
    void applyEntry(ProfileField field);
    void onSpin(ProfileField field, bool down);
    QLineEdit* entryEdit(ProfileField field) const;
    QTimer* entryTimer(ProfileField field) const;

    void onStartLot();
    void onStopLot();
    void showLotStatus(const LotStatusStyle& style);

    KvProg_3Wire& m_page;
    ProfilePresets m_presets = MainTabPresets();
    LotRunner* m_runner = nullptr;
    std::unique_ptr<HistoryLotStart> m_start;  // Start with the lot history

    QLabel* m_currentMin = nullptr;
    QLabel* m_currentMax = nullptr;
    QScrollBar* m_currentScroll = nullptr;
    QLineEdit* m_current = nullptr;
    QTimer* m_currentTimer = nullptr;
    QComboBox* m_profile = nullptr;
    QLineEdit* m_maxThreshold = nullptr;
    SpinButton* m_maxSpin = nullptr;
    QLabel* m_maxRange = nullptr;
    QLineEdit* m_minThreshold = nullptr;
    SpinButton* m_minSpin = nullptr;
    QLabel* m_minRange = nullptr;
    QLineEdit* m_minOutput = nullptr;
    SpinButton* m_minOutputSpin = nullptr;
    QLabel* m_minOutputRange = nullptr;
    std::array<QTimer*, 3> m_entryTimers{};
    QLineEdit* m_dimToOffText = nullptr;
    QCheckBox* m_dimToOff = nullptr;
    QLabel* m_onLabel = nullptr;
    QLineEdit* m_onThreshold = nullptr;
    SpinButton* m_onSpin = nullptr;
    QLabel* m_onRange = nullptr;
    QLabel* m_offLabel = nullptr;
    QLineEdit* m_offThreshold = nullptr;
    QCheckBox* m_softStart = nullptr;
    QLineEdit* m_counter = nullptr;
    QLineEdit* m_lotStatus = nullptr;
    QPushButton* m_startLot = nullptr;
    QPushButton* m_stopLot = nullptr;
    CurveChart3w* m_chart = nullptr;
};
