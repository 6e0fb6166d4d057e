/*
 * Keeps the table from page id to page class name and factory, built on first use with entries for
 * eight ids whose factories are empty; RegisterPage adds or replaces an entry and FindPage looks
 * one up, giving a pointer into the map.
 */
#include "gui/app/PageRegistry.h"

#include <map>

namespace {
std::map<int, PageEntry>& registry()
{
    static std::map<int, PageEntry> pages = {
        {PageId::KvProg4Wire, {QStringLiteral("KvProg_4Wire"), {}}},
        {PageId::KvProg4wPm, {QStringLiteral("KvProg4w_Pm"), {}}},
        {PageId::KvProg3Wire, {QStringLiteral("KvProg_3Wire"), {}}},
        {PageId::DaliGateway, {QStringLiteral("DALIGW_View"), {}}},
        {PageId::DaliDT6, {QStringLiteral("DALIDT6_View"), {}}},
        {PageId::DaliDT7, {QStringLiteral("DALIDT7_View"), {}}},
        {PageId::DaliDT8CT, {QStringLiteral("DALIDT8CT_View"), {}}},
        {PageId::DaliDT8RGBWAF, {QStringLiteral("DALIDT8RGBWAF_View"), {}}},
    };
    return pages;
}
}  // namespace

const PageEntry* FindPage(int pageId)
{
    auto& pages = registry();
    const auto it = pages.find(pageId);
    return it == pages.end() ? nullptr : &it->second;
}

void RegisterPage(int pageId, const QString& className, PageFactory factory)
{
    // A second registration of the same id replaces the whole entry, name and factory alike; an id
    // missing from the starting table, such as LotHistory, gets a new entry.
    registry()[pageId] = PageEntry{className, std::move(factory)};
}
