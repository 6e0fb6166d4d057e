/*
 * Dialog that takes a typed description and passes it to AddEntry, together with the model and
 * parameter block last given through setConfig. setConfig must be called before OK is pressed,
 * since onOk uses whatever m_model and m_block hold at that moment. The dialog closes with accept
 * only when AddEntry answers true.
 */
#include "gui/prog4w/KvProg_ImportDatabase.h"

#include "core/app/Prompts.h"
#include "core/data/ConfigDatabase.h"
#include "gui/app/AppContext.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

KvProg_ImportDatabase::KvProg_ImportDatabase(AppContext& context, QWidget* parent) : QDialog(parent), m_ctx(context)
{
    setObjectName(QStringLiteral("KvProg_ImportDatabase"));
    setWindowTitle(QStringLiteral("Import to database"));
    auto* layout = new QGridLayout(this);
    auto* label = new QLabel(QStringLiteral("Description"), this);
    label->setObjectName(QStringLiteral("descriptionLabel"));
    m_description = new QLineEdit(this);
    m_description->setObjectName(QStringLiteral("descriptionLineEdit"));
    m_description->setMinimumWidth(260);
    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_ok->setObjectName(QStringLiteral("okPushButton"));
    m_ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancelPushButton"));
    layout->addWidget(label, 0, 0);
    layout->addWidget(m_description, 0, 1, 1, 2);
    layout->addWidget(m_ok, 1, 1);
    layout->addWidget(cancel, 1, 2);
    connect(m_ok, &QPushButton::clicked, this, &KvProg_ImportDatabase::onOk);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void KvProg_ImportDatabase::setConfig(const DriverModel& model, const DriverParamBlock& block)
{
    m_model = model;
    m_block = block;
}

void KvProg_ImportDatabase::onOk()
{
    // Trimming makes a description made only of spaces count as empty, so it is refused with a
    // message rather than stored.
    const QString description = m_description->text().trimmed();
    if (description.isEmpty()) {
        m_ctx.prompts->message(QStringLiteral("Please input config description"));
        return;
    }
    // When AddEntry answers false nothing closes, and the user can edit the description and press
    // OK again.
    if (AddEntry(m_model, m_block, description, *m_ctx.prompts, *m_ctx.clock))
        accept();
}
