/*
 * Renames a database configuration's description. The constructor builds a read-only "current"
 * field, a "new" field, and OK/Cancel buttons. SetTarget names the entry, the model it is stored
 * under, and the list row that shows it. onOk renames through RenameEntry, then copies the new
 * text into the caller's entry, the list cell and the current field. SetTarget must run before OK
 * is pressed; without a target, OK does nothing. Cancel rejects the dialog, but OK never closes
 * it.
 */
#include "gui/prog4w/KvProg4w_PmRenameDes.h"

#include "core/app/Prompts.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

KvProg4w_PmRenameDes::KvProg4w_PmRenameDes(Prompts& prompts, QWidget* parent) : QDialog(parent), m_prompts(prompts)
{
    setObjectName(QStringLiteral("renameDescriptionDialog"));
    setWindowTitle(QStringLiteral("Rename Description"));
    setModal(true);

    auto* currentLabel = new QLabel(QStringLiteral("Current Description"), this);
    currentLabel->setObjectName(QStringLiteral("currentDescriptionLabel"));
    m_currentEdit = new QLineEdit(this);
    m_currentEdit->setObjectName(QStringLiteral("currentDescriptionLineEdit"));
    m_currentEdit->setReadOnly(true);
    auto* newLabel = new QLabel(QStringLiteral("New Description"), this);
    newLabel->setObjectName(QStringLiteral("newDescriptionLabel"));
    m_newEdit = new QLineEdit(this);
    m_newEdit->setObjectName(QStringLiteral("newDescriptionLineEdit"));
    m_okButton = new QPushButton(QStringLiteral("OK"), this);
    m_okButton->setObjectName(QStringLiteral("okPushButton"));
    // Enter in the new-description field presses OK. Cancel has autoDefault off, so it does not
    // take over Enter when it has focus.
    m_okButton->setDefault(true);
    m_cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancelButton->setObjectName(QStringLiteral("cancelPushButton"));
    m_cancelButton->setAutoDefault(false);

    auto* grid = new QGridLayout(this);
    grid->addWidget(currentLabel, 0, 0);
    grid->addWidget(m_currentEdit, 0, 1);
    grid->addWidget(newLabel, 1, 0);
    grid->addWidget(m_newEdit, 1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_okButton);
    buttons->addWidget(m_cancelButton);
    grid->addLayout(buttons, 2, 0, 1, 2);
    grid->setColumnMinimumWidth(1, 280);

    connect(m_okButton, &QPushButton::clicked, this, &KvProg4w_PmRenameDes::onOk);
    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

void KvProg4w_PmRenameDes::SetTarget(DatabaseEntry* record, const QString& modelName, QTableWidget* list, int row)
{
    m_record = record;
    m_modelName = modelName;
    m_list = list;
    m_row = row;
    // A null record leaves the current field blank, and onOk then returns at once.
    m_currentEdit->setText(record ? record->Description : QString());
    m_newEdit->setFocus();
}

void KvProg4w_PmRenameDes::onOk()
{
    if (!m_record)
        return;
    // After a rename this field holds the last new text, so a second rename is compared against
    // that text rather than the original.
    const QString current = m_currentEdit->text();
    // RenameEntry refuses an empty or unchanged description before it touches the file.
    if (!RenameEntry(m_modelName, m_row, current, m_newEdit->text(), m_prompts))
        return;
    // The entry, the list cell and the current field all get the trimmed text: "  Lamp A " becomes
    // "Lamp A".
    const QString renamed = m_newEdit->text().trimmed();
    m_record->Description = renamed;
    // The QPointer is null if the list has been destroyed, and the row may no longer exist. Only
    // an existing item in column 0 is updated.
    if (m_list && m_row >= 0 && m_row < m_list->rowCount()) {
        if (QTableWidgetItem* item = m_list->item(m_row, 0))
            item->setText(renamed);
    }
    m_currentEdit->setText(renamed);
}
