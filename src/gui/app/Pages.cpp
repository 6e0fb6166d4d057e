/*
 * Fills the page registry with a factory for every page class, each creating its page widget from
 * the application context and the given parent widget. RegisterPages does its work only on its
 * first call, and the registry keeps the factories from then on.
 */
#include "gui/app/Pages.h"

#include "gui/app/PageRegistry.h"
#include "gui/dali/DALIDT6_View.h"
#include "gui/dali/DALIDT7_View.h"
#include "gui/dali/DALIDT8CT_View.h"
#include "gui/dali/DALIDT8RGBWAF_View.h"
#include "gui/dali/DALIGW_View.h"
#include "gui/history/LotHistoryView.h"
#include "gui/prog3w/KvProg_3Wire.h"
#include "gui/prog4w/KvProg4w_Pm.h"
#include "gui/prog4w/KvProg_4Wire.h"

void RegisterPages()
{
    // The flag makes every later call return at once; it is set before the first registration, so
    // a call reached while registering also returns without adding anything twice.
    static bool done = false;
    if (done)
        return;
    done = true;
    // Each page adds its line here:
    // RegisterPage(PageId::KvProg4Wire, QStringLiteral("KvProg_4Wire"),
    //              [](AppContext& c, QWidget* p) -> QWidget* { return new KvProg_4Wire(c, p); });
    RegisterPage(PageId::KvProg4Wire, QStringLiteral("KvProg_4Wire"),
                 [](AppContext& c, QWidget* p) -> QWidget* { return new KvProg_4Wire(c, p); });
    // The order of these calls does not matter: the registry is keyed by page id, and each call
    // replaces the empty factory of its id's starting entry.
    RegisterPage(PageId::KvProg3Wire, QStringLiteral("KvProg_3Wire"),
                 [](AppContext& c, QWidget* p) -> QWidget* { return new KvProg_3Wire(c, p); });
    RegisterPage(PageId::KvProg4wPm, QStringLiteral("KvProg4w_Pm"),
                 [](AppContext& c, QWidget* p) -> QWidget* { return new KvProg4w_Pm(c, p); });
    RegisterPage(PageId::DaliGateway, QStringLiteral("DALIGW_View"),
                 [](AppContext& c, QWidget* p) -> QWidget* { return new DALIGW_View(c, p); });
    RegisterPage(PageId::DaliDT6, QStringLiteral("DALIDT6_View"),
                 [](AppContext& c, QWidget* p) -> QWidget* { return new DALIDT6_View(c, p); });
    RegisterPage(PageId::DaliDT7, QStringLiteral("DALIDT7_View"),
                 [](AppContext& c, QWidget* p) -> QWidget* { return new DALIDT7_View(c, p); });
    RegisterPage(PageId::DaliDT8CT, QStringLiteral("DALIDT8CT_View"),
                 [](AppContext& c, QWidget* p) -> QWidget* { return new DALIDT8CT_View(c, p); });
    RegisterPage(PageId::DaliDT8RGBWAF, QStringLiteral("DALIDT8RGBWAF_View"),
                 [](AppContext& c, QWidget* p) -> QWidget* { return new DALIDT8RGBWAF_View(c, p); });
    // LotHistory is not in the registry's starting table, so this call adds its entry instead of
    // replacing one; FindPage gives nullptr for this id before RegisterPages has run.
    RegisterPage(PageId::LotHistory, QStringLiteral("LotHistoryView"),
                 [](AppContext& c, QWidget* p) -> QWidget* { return new LotHistoryView(c, p); });
}
