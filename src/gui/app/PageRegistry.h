#pragma once

#include <QString>
#include <functional>

struct AppContext;
class QWidget;

// Page identifiers of the main area.
namespace PageId {
constexpr int KvProg4Wire = 319;
constexpr int KvProg4wPm = 373;
constexpr int KvProg3Wire = 363;
constexpr int DaliGateway = 321;
constexpr int DaliDT6 = 323;
constexpr int DaliDT7 = 327;
constexpr int DaliDT8CT = 325;
constexpr int DaliDT8RGBWAF = 357;
constexpr int LotHistory = 381;
}  // namespace PageId

// Creates the page widget for a page id. Pages register here; an id without a
// factory gets a placeholder page that names it.
using PageFactory = std::function<QWidget*(AppContext& context, QWidget* parent)>;

struct PageEntry {
    QString className;
    PageFactory factory;  // may be empty
};

// The page of an id, or nullptr for an unknown id.
const PageEntry* FindPage(int pageId);
void RegisterPage(int pageId, const QString& className, PageFactory factory);
