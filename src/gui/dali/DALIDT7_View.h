#pragma once

#include "gui/dali/DaliDeviceView.h"

#include <array>

class QLineEdit;
class QRadioButton;

// The page of a DALI switching device (device type 7): the DT6 page without
// fast fade and dimming curve, with the device's two switching threshold sets
// ("可调阈值设置") and its switch status.
class DALIDT7_View final : public DaliDeviceView {
    Q_OBJECT
public:
    DALIDT7_View(AppContext& context, QWidget* parent = nullptr);

protected:
    void drawRecord() override;
    void runQueries(std::function<void()> done) override;
    void powerLevelsPulledDown() override;

private:
    struct Threshold {
        QLineEdit* box = nullptr;
        QLineEdit* percent = nullptr;
        int offset = 0;
    };
    void selectSet(bool setOne);
    void drawThreshold(const Threshold& t, bool enabled);

    TypedScenes m_scenes;
    PowerRow m_powerOn;
    PowerRow m_failure;
    QRadioButton* m_setOne = nullptr;
    QRadioButton* m_setTwo = nullptr;
    // Up-switch-on, down-switch-off (set one), up-switch-off, down-switch-on (set two).
    std::array<Threshold, 4> m_thresholds;
    QLineEdit* m_switchStatus = nullptr;
    QLineEdit* m_switchAction = nullptr;
};
