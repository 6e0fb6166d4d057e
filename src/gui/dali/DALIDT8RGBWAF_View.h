#pragma once

#include "gui/dali/DaliDeviceView.h"

#include <array>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QRadioButton;

// The page of a DALI RGBWAF device (device type 8, colour type RGBWAF): the
// DT6 page's common functions with a colour for every stored level (set in
// DT8RGBWAF_SET), the device's channel set-up (control type, directly wired
// output channels, the colour of each channel) and a colour quick test.
class DALIDT8RGBWAF_View final : public DaliDeviceView {
    Q_OBJECT
public:
    DALIDT8RGBWAF_View(AppContext& context, QWidget* parent = nullptr);

    // The colour dialog of a scene (0..15), of the power-on level (16) or of the system failure level (17).
    void editEntry(int entry);
    // "RGBWAF测试": the colour dialog as a quick test.
    void quickTest();

protected:
    void drawRecord() override;
    void powerLevelsPulledDown() override;

private:
    struct Entry {
        EntryRow row;
        int offset = 0;  // of its 8 bytes
    };
    void drawEntry(const Entry& e);
    void setEntryOn(const Entry& e, bool on);
    void drawSetup();
    void recaption();
    int channels() const;

    std::array<Entry, 18> m_entries;  // scenes 0..15, power-on, system failure
    std::array<QRadioButton*, 3> m_types{};
    QButtonGroup* m_typeGroup = nullptr;
    std::array<QCheckBox*, 6> m_wiring{};
    std::array<QComboBox*, 6> m_assignment{};
};
