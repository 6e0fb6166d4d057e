/*
 * The EOL tab holds one checkbox that mirrors the EndOfLife function flag of the working record
 * and sets it; the checkbox can be used only while the page is idle.
 */
#include "gui/prog3w/KvProg3w_EOL.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QVBoxLayout>

KvProg3w_EOL::KvProg3w_EOL(const Tab3wContext& context, QWidget* parent) : KvProg3wTab(context, parent)
{
    setObjectName(QStringLiteral("KvProg3w_EOL"));
    auto* group = new QGroupBox(QStringLiteral("End of life alarm"), this);
    group->setObjectName(QStringLiteral("eolGroupBox"));
    m_enable = new QCheckBox(QStringLiteral("Enable EOL"), group);
    m_enable->setObjectName(QStringLiteral("eolEnableCheckBox"));
    auto* inner = new QVBoxLayout(group);
    inner->addWidget(m_enable);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addStretch(1);
    // Only a user click writes the flag. The setChecked call in LoadFromRecord emits no clicked
    // signal, so loading a record never writes the flag back.
    connect(m_enable, &QCheckBox::clicked, this,
            [this](bool on) { SetFunctionEnabled(record(), ExFunction::EndOfLife, on); });
}

void KvProg3w_EOL::LoadFromRecord() { m_enable->setChecked(FunctionEnabled(record(), ExFunction::EndOfLife)); }

void KvProg3w_EOL::UpdateEnables() { m_enable->setEnabled(idle()); }
