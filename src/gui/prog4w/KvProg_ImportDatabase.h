#pragma once

#include "core/data/DriverCatalogue.h"
#include "core/data/DriverParamBlock.h"

#include <QDialog>

struct AppContext;
class QLineEdit;
class QPushButton;

// "Import to database": stores the design page's configuration in the
// configuration database under a description the user types. Stays open
// after a refused description so that another one can be tried.
class KvProg_ImportDatabase final : public QDialog {
    Q_OBJECT
public:
    explicit KvProg_ImportDatabase(AppContext& context, QWidget* parent = nullptr);

    void setConfig(const DriverModel& model, const DriverParamBlock& block);

    QLineEdit* descriptionEdit() const { return m_description; }
    QPushButton* okButton() const { return m_ok; }

private:
    void onOk();

    AppContext& m_ctx;
    DriverModel m_model;
    DriverParamBlock m_block;
    QLineEdit* m_description = nullptr;
    QPushButton* m_ok = nullptr;
};
