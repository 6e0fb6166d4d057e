#pragma once

#include "core/session/DriverDetails.h"

#include <QGroupBox>

#include <array>
#include <memory>

class FormRows;
class QLabel;
class QLineEdit;

// The ten read-only "driver details" fields of a programmer page with their
// captions: Model Name, UID, Operating Current, Max Output Voltage, Hardware
// Revision, Firmware Revision, 0-10V Function, On Time, Start Counter and
// Temperature Event. The last three, with their captions, are shown only for
// models that carry them. Field names: "modelNameLineEdit", "uidLineEdit",
// "operatingCurrentLineEdit", "maxOutputVoltageLineEdit", "hardwareRevisionLineEdit",
// "firmwareRevisionLineEdit", "functionLineEdit", "onTimeLineEdit",
// "startCounterLineEdit", "temperatureEventLineEdit" (captions "...Label").
class DriverDetailsPanel final : public QGroupBox {
    Q_OBJECT
public:
    static constexpr int kFieldCount = 10;
    enum Field { ModelName, Uid, Current, MaxVoltage, Hardware, Firmware, Function, OnTime, StartCounter, TempEvent };
    using Captions = std::array<QString, kFieldCount>;

    // "Model Name:", "UID:", ... as the 4-wire design page writes them.
    static Captions DesignCaptions();
    // Without the colons, as the production page writes them.
    static Captions ProductionCaptions();

    DriverDetailsPanel(const QString& title, const Captions& captions, QWidget* parent = nullptr);
    ~DriverDetailsPanel() override;

    // Replaces only the texts that differ; the optional rows follow the details' flags.
    void show(const DriverDetails& details);
    // "Searching for driver" and dashes; the optional rows stay as they are.
    void showNoDriver();

    QLineEdit* field(Field f) const { return m_fields[static_cast<size_t>(f)]; }
    QLabel* caption(Field f) const { return m_captions[static_cast<size_t>(f)]; }
    const FormRows& rows() const { return *m_rows; }

private:
    void showTexts(const DriverDetails& details);

    std::array<QLineEdit*, kFieldCount> m_fields{};
    std::array<QLabel*, kFieldCount> m_captions{};
    std::unique_ptr<FormRows> m_rows;
};
