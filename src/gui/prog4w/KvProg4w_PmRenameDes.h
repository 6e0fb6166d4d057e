#pragma once

#include "core/data/ConfigDatabase.h"

#include <QDialog>
#include <QPointer>

class Prompts;
class QLineEdit;
class QPushButton;
class QTableWidget;

// "Rename Description": gives the configuration selected on the production
// page a new description in the database. The dialog stays open after a
// rename, showing the new text as the current one, so a second rename starts
// from it; "Cancel" closes it.
class KvProg4w_PmRenameDes final : public QDialog {
    Q_OBJECT
public:
    KvProg4w_PmRenameDes(Prompts& prompts, QWidget* parent = nullptr);

    // The caller's copy of the entry, the model it is stored under, the list
    // and the row that shows the entry. Set before the dialog runs.
    void SetTarget(DatabaseEntry* record, const QString& modelName, QTableWidget* list, int row);

    void onOk();

private:
    Prompts& m_prompts;
    DatabaseEntry* m_record = nullptr;
    QString m_modelName;
    QPointer<QTableWidget> m_list;
    int m_row = -1;
    QLineEdit* m_currentEdit = nullptr;
    QLineEdit* m_newEdit = nullptr;
    QPushButton* m_okButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
};
