#pragma once

#include <QDialog>

#include <cstdint>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QSlider;

// "Level and CT Set": one stored level of a colour temperature device with its
// colour temperature, within the device's warmest and coolest limits. The
// caller sets the values, runs the dialog and, after "确定", reads them back.
class DT8CT_SET final : public QDialog {
    Q_OBJECT
public:
    DT8CT_SET(const QString& title, uint16_t warmestMirek, uint16_t coolestMirek, uint8_t level, uint8_t colourType,
              uint16_t mirek, QWidget* parent = nullptr);

    uint8_t level() const { return m_level; }
    uint8_t colourType() const { return m_colourType; }
    uint16_t mirek() const { return m_mirek; }

private:
    void setLevelOn(bool on);
    void setColourOn(bool on);

    uint16_t m_warmest;
    uint16_t m_coolest;
    uint8_t m_level;
    uint8_t m_colourType;
    uint16_t m_mirek;
    QCheckBox* m_levelCheck;
    QLineEdit* m_levelBox;
    QSlider* m_levelSlider;
    QCheckBox* m_colourCheck;
    QLineEdit* m_colourBox;
    QSlider* m_colourSlider;
};
