#include "app/Pages.h"

#include "app/PageRegistry.h"

void RegisterPages()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    // Each page adds its line here:
    // RegisterPage(PageId::KvProg4Wire, QStringLiteral("KvProg_4Wire"),
    //              [](AppContext& c, QWidget* p) -> QWidget* { return new KvProg_4Wire(c, p); });
}
