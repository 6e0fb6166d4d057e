#pragma once

#include "core/data/DriverCatalogue.h"
#include "core/prog3w/WorkingConfig.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

class QGridLayout;
class QLabel;
class QLineEdit;
class QTimer;
class SpinButton;

// What every tab of the 3-wire page reaches through its page: the working
// configuration it edits, the page's LotMode and the catalogue.
struct Tab3wContext {
    WorkingConfig* config = nullptr;
    const LotMode* lotMode = nullptr;
    const DriverCatalogue* catalogue = nullptr;
};

// A tab page of the 3-wire page. LoadFromRecord shows the working
// configuration; UpdateEnables enables the controls for the function's state
// and the page's LotMode. Typed values are taken when their edit's 500 ms
// timer fires (or when the page needs the record before that).
class KvProg3wTab : public QWidget {
    Q_OBJECT
public:
    static constexpr int kEditCommitMs = 500;

    KvProg3wTab(const Tab3wContext& context, QWidget* parent);

    virtual void LoadFromRecord() {}
    virtual void UpdateEnables() = 0;
    // Takes every typed value whose edit timer has not fired yet.
    virtual void commitPendingEdits();

protected:
    struct ValueRow {
        QLabel* caption = nullptr;
        QLineEdit* edit = nullptr;
        SpinButton* spin = nullptr;
        QLabel* unit = nullptr;
        QTimer* timer = nullptr;
    };
    // caption | edit | spin | unit in one grid row; the edit's text is taken
    // by `commit` 500 ms after the last keystroke, the spin's arrows call `step`.
    ValueRow addValueRow(QGridLayout* grid, int row, const QString& caption, const QString& unit, const QString& name,
                         std::function<void()> commit, std::function<void(bool down)> step, int column = 0);
    static void setRowEnabled(const ValueRow& row, bool enabled);
    static void setRowVisible(const ValueRow& row, bool visible);
    // Drops typed values not taken yet (a load shows the record anew).
    void stopEditTimers();

    DriverParamBlock& record() { return m_ctx.config->record; }
    const DriverParamBlock& record() const { return m_ctx.config->record; }
    const DriverModel& model() const { return m_ctx.config->model; }
    bool idle() const { return *m_ctx.lotMode == LotMode::Idle; }

    Tab3wContext m_ctx;

private:
    struct PendingEdit {
        QTimer* timer;
        std::function<void()> commit;
    };
    std::vector<PendingEdit> m_edits;
};
