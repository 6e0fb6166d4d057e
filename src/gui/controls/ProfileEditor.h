#pragma once

#include "core/data/DriverCatalogue.h"
#include "core/data/DriverParamBlock.h"
#include "core/prog4w/DimmingProfile.h"

#include <QObject>

#include <array>
#include <memory>

class DimmingCurveView;
class FormRows;
class Prompts;
class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QScrollBar;
class QTimer;
class QWidget;
class SpinButton;

// The operating-current and 0-10V dimming-profile editor: the current edit with
// its scroll bar and range labels, the profile list, the threshold and
// minimum-output edits with their spins and range labels, dim to off, and the
// dimming curve. It edits the settings of a block the page owns, within the
// limits of the page's current model, and commits typed values with its own
// one-shot timers (1500 ms for the current, 1000 ms for the profile fields).
//
// The editor makes its widgets as children of `owner`; layOut() places them in
// a grid the usual way, or the page arranges them itself. Object names:
// "currentLineEdit", "currentScrollBar", "currentMinLabel", "currentMaxLabel",
// "profileComboBox", "<field>LineEdit", "<field>SpinButton", "<field>RangeLabel"
// and "<field>Label" for maxThreshold, minThreshold, minOutput, onThreshold and
// offThreshold, "dimToOffLineEdit", "dimToOffCheckBox".
class ProfileEditor final : public QObject {
    Q_OBJECT
public:
    static constexpr int kProfileCommitMs = 1000;  // threshold / minimum-output edits
    static constexpr int kCurrentCommitMs = 1500;  // operating-current edit

    ProfileEditor(QWidget* owner, Prompts* prompts);
    ~ProfileEditor() override;

    // The block edited and the page's current model (current limits); the
    // profile rules use the catalogue model of the block's PowerID. Not owned.
    void setTarget(DriverParamBlock* block, const DriverModel* model, const DriverCatalogue* catalogue);

    // Presets, field texts, which controls are writable, the curve.
    void refreshProfileDisplay();
    // "Min:%dmA" / "Max:%dmA", the scroll range and thumb, the current edit.
    void showCurrentRange();
    // After a driver was taken over: "%dmA" limit labels, and the current with
    // its OverLimit / UnderLimit mark.
    void showTakenOverCurrent();
    void setEditable(bool editable);

    // Rows from `firstRow` of `grid`: current edit, scroll bar, limits, profile
    // caption and list, the five fields and dim to off. Returns the next free row.
    int layOut(QGridLayout* grid, int firstRow);
    const FormRows& rows() const { return *m_rows; }

    DimmingCurveView* curveView() const { return m_chart; }
    QComboBox* profileList() const { return m_profile; }
    QLineEdit* currentEdit() const { return m_current; }
    QScrollBar* currentScroll() const { return m_currentScroll; }

Q_SIGNALS:
    // The block's settings changed through the editor.
    void edited();

private:
    struct FieldRow {
        QLabel* caption = nullptr;
        QLineEdit* edit = nullptr;
        SpinButton* spin = nullptr;
        QLabel* range = nullptr;
        QTimer* timer = nullptr;
    };

    FieldRow& row(ProfileField field) { return m_fields[static_cast<size_t>(field)]; }
    bool blockModel(DriverModel* model) const;
    // keepTyped: a field whose typed text still waits for its timer keeps it.
    void refresh(bool keepTyped);
    void showProfileValues(bool keepTyped);
    void showField(ProfileField field);
    void onCurrentScroll(int action);
    void onCurrentTimer();
    void onProfileActivated(int index);
    void onFieldEdited(ProfileField field);
    void onFieldTimer(ProfileField field);
    void onSpin(ProfileField field, bool down);
    void onDimToOffToggled(bool checked);

    QWidget* m_owner;
    Prompts* m_prompts;
    DriverParamBlock* m_block = nullptr;
    const DriverModel* m_model = nullptr;
    const DriverCatalogue* m_catalogue = nullptr;
    ProfilePresets m_presets = DefaultProfilePresets();

    std::unique_ptr<FormRows> m_rows;
    QLabel* m_currentCaption = nullptr;
    QLineEdit* m_current = nullptr;
    QScrollBar* m_currentScroll = nullptr;
    QLabel* m_currentMin = nullptr;
    QLabel* m_currentMax = nullptr;
    QTimer* m_currentTimer = nullptr;
    QLabel* m_profileCaption = nullptr;
    QComboBox* m_profile = nullptr;
    std::array<FieldRow, 5> m_fields{};
    QLabel* m_dimToOffCaption = nullptr;
    QLineEdit* m_dimToOff = nullptr;
    QCheckBox* m_dimToOffCheck = nullptr;
    DimmingCurveView* m_chart = nullptr;
};
