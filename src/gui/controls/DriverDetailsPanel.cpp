/*
 * Builds a group box of ten caption-and-value rows through FormRows and fills them from a
 * DriverDetails. The kBases and kCaptions tables follow Field order, so index i names the same row
 * in the object names, the captions and m_fields. show writes the texts and sets which of the last
 * three rows are visible. showNoDriver writes only the placeholder texts.
 */
#include "gui/controls/DriverDetailsPanel.h"

#include "gui/controls/FormRows.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

namespace {
// Both tables must keep the order of the Field enum and of the DriverDetails members read in
// showTexts.
const char* const kBases[DriverDetailsPanel::kFieldCount] = {
    "modelName",        "uid",      "operatingCurrent", "maxOutputVoltage", "hardwareRevision",
    "firmwareRevision", "function", "onTime",           "startCounter",     "temperatureEvent"};
const char* const kCaptions[DriverDetailsPanel::kFieldCount] = {
    "Model Name",     "UID",     "Operating Current", "Max Output Voltage", "Hardware Revision", "Firmware Revision",
    "0-10V Function", "On Time", "Start Counter",     "Temperature Event"};
}  // namespace

DriverDetailsPanel::Captions DriverDetailsPanel::DesignCaptions()
{
    Captions c;
    for (int i = 0; i < kFieldCount; ++i)
        c[static_cast<size_t>(i)] = QString::fromLatin1(kCaptions[i]) + QLatin1Char(':');
    return c;
}

DriverDetailsPanel::Captions DriverDetailsPanel::ProductionCaptions()
{
    Captions c;
    for (int i = 0; i < kFieldCount; ++i)
        c[static_cast<size_t>(i)] = QString::fromLatin1(kCaptions[i]);
    return c;
}

DriverDetailsPanel::DriverDetailsPanel(const QString& title, const Captions& captions, QWidget* parent)
    : QGroupBox(title, parent)
{
    auto* grid = new QGridLayout(this);
    m_rows = std::make_unique<FormRows>(this, grid);
    for (size_t i = 0; i < kFieldCount; ++i) {
        const QString base = QString::fromLatin1(kBases[i]);
        m_fields[i] = m_rows->addRow(captions[i], base);
        m_fields[i]->setMinimumWidth(150);
        // addRow has just appended this row's caption, so back() is the caption for field i.
        m_captions[i] = m_rows->captions().back();
    }
    // An empty, stretching row below the last field keeps the rows packed at the top.
    grid->setRowStretch(m_rows->row(), 1);
    grid->setColumnStretch(1, 1);
    // Every field starts with the no-driver texts until show is called.
    showNoDriver();
}

DriverDetailsPanel::~DriverDetailsPanel() = default;

void DriverDetailsPanel::show(const DriverDetails& d)
{
    showTexts(d);
    const bool shown[] = {d.showOnTime, d.showStartCounter, d.showTemperatureEvent};
    // The three flags map to OnTime, StartCounter and TempEvent, which follow one another in the
    // enum, so OnTime + i reaches each of them.
    for (size_t i = 0; i < 3; ++i) {
        m_fields[OnTime + i]->setVisible(shown[i]);
        m_captions[OnTime + i]->setVisible(shown[i]);
    }
}

void DriverDetailsPanel::showNoDriver() { showTexts(NoDriverDetails()); }

void DriverDetailsPanel::showTexts(const DriverDetails& d)
{
    const QString* texts[kFieldCount] = {
        &d.modelName,        &d.uid,      &d.operatingCurrent, &d.maxOutputVoltage, &d.hardwareRevision,
        &d.firmwareRevision, &d.function, &d.onTime,           &d.startCounter,     &d.temperatureEvent};
    for (size_t i = 0; i < kFieldCount; ++i) {
        // Texts that already match are not written again.
        if (m_fields[i]->text() != *texts[i])
            m_fields[i]->setText(*texts[i]);
    }
}
