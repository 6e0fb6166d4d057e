#include "gui/prog3w/KvProg3w_ISP.h"

#include "gui/prog3w/KvProg_3Wire.h"

KvProg3w_ISP::KvProg3w_ISP(KvProg_3Wire& page, const Tab3wContext& context, QWidget* parent)
    : KvProg3wTab(context, parent), m_page(page)
{
    setObjectName(QStringLiteral("KvProg3w_ISP"));
}
