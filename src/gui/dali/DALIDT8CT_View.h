#pragma once

#include "gui/dali/DaliDeviceView.h"

#include <array>

class QLineEdit;
class QSlider;

// The page of a DALI colour temperature device (device type 8, colour type
// Tc): the DT6 page's functions with a colour temperature for every stored
// level (set in DT8CT_SET), the device's colour temperature limits (set in
// DT8CT_MaxAndMinCTSet) and a colour temperature for the quick test.
class DALIDT8CT_View final : public DaliDeviceView {
    Q_OBJECT
public:
    DALIDT8CT_View(AppContext& context, QWidget* parent = nullptr);

    uint16_t quickMirek() const { return m_quickMirek; }
    // Opens the level and colour temperature dialog of a scene (0..15), of the
    // power-on level (16) or of the system failure level (17).
    void editEntry(int entry);
    // Opens the colour temperature range dialog.
    void editRange();

protected:
    void drawRecord() override;
    void sendQuickTest() override;
    void powerLevelsPulledDown() override;

private:
    struct Entry {
        EntryRow row;
        int level = 0;  // offsets of the level, the colour type and the colour temperature
        int type = 0;
        int mirek = 0;
    };
    void drawEntry(const Entry& e);
    void setEntryOn(const Entry& e, bool on);
    void drawLimits();
    void drawQuickColour();

    std::array<Entry, 18> m_entries;       // scenes 0..15, power-on, system failure
    std::array<QLineEdit*, 4> m_limits{};  // warmest, coolest, physically warmest, physically coolest
    QLineEdit* m_quickColourBox = nullptr;
    QSlider* m_quickColourSlider = nullptr;
    uint16_t m_quickMirek;
};
