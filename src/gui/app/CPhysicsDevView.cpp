/*
 * Builds and maintains the device tree. It holds fixed DALI roots and a lot-history item, a
 * programmer item that comes and goes with the attached programmer, and gateways and loop devices
 * found by a DALI search. Each item carries a packed 32-bit word under kDataRole (kind in bits 16
 * to 23, then two more bytes), which decides its icon, its context menu and the page activateItem
 * asks the host to show. The search probes gateway addresses one at a time through the
 * DaliSession, and each answering gateway gets two loop items, whose children ListLoopDevices
 * fills later. Label edits go through LabelDelegate and are committed by applyEditedLabel only on
 * Enter.
 */
#include "gui/app/CPhysicsDevView.h"

#include "core/app/AppSettings.h"
#include "core/app/EventLog.h"
#include "core/app/Prompts.h"
#include "core/app/SoundPlayer.h"
#include "core/dali/DaliSession.h"
#include "gui/app/AppContext.h"
#include "gui/app/PageHost.h"
#include "gui/app/PageRegistry.h"

#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QRegularExpression>
#include <QStyledItemDelegate>
#include <QToolBar>
#include <QVBoxLayout>

#include <chrono>
#include <thread>

namespace {
// These are custom roles on column 0 for the packed word and the selected-state icon index;
// UserRole + 3, used directly below, holds the normal icon index.
constexpr int kDataRole = Qt::UserRole + 1;
constexpr int kSelectedIconRole = Qt::UserRole + 2;
constexpr uint16_t kProductId4w = 0x004F;
constexpr uint16_t kProductId3w = 0x0050;

// Packs three bytes into one word, each masked to 8 bits: kind in bits 16 to 23, mid in 8 to 15,
// low in 0 to 7; e.g. makeData(k, 1, 5) is (k << 16) | 0x105.
constexpr uint32_t makeData(int kind, int mid, int low)
{
    return (static_cast<uint32_t>(kind & 0xFF) << 16) | (static_cast<uint32_t>(mid & 0xFF) << 8)
           | static_cast<uint32_t>(low & 0xFF);
}

// The fourteen small pictures of the tree, drawn here.
QIcon treeIcon(int index)
{
    // Indices are taken modulo 14, so larger values reuse these entries.
    static const QColor colours[14] = {
        QColor(90, 120, 160),  QColor(40, 110, 200), QColor(0, 140, 120),   QColor(230, 170, 20),
        QColor(255, 210, 60),  QColor(210, 120, 40), QColor(240, 160, 80),  QColor(170, 60, 170),
        QColor(210, 110, 210), QColor(60, 160, 60),  QColor(110, 210, 110), QColor(150, 150, 150),
        QColor(200, 200, 200), QColor(60, 60, 60),
    };
    static const char* letters = "DPG6688RR77XXA";
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor c = colours[index % 14];
    p.setBrush(c);
    p.setPen(c.darker(150));
    p.drawRoundedRect(QRectF(0.5, 0.5, 15, 15), 3, 3);
    // The text colour follows the fill's lightness so the letter stays readable on both light and
    // dark fills.
    p.setPen(c.lightness() > 150 ? Qt::black : Qt::white);
    QFont f = p.font();
    f.setPixelSize(11);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, QString(QLatin1Char(letters[index % 14])));
    return QIcon(pm);
}

// Label editor: on Enter the tree turns the text into the item's new label.
// Leaving the editor any other way (another item, focus elsewhere, Escape)
// keeps the label as it was.
class LabelDelegate final : public QStyledItemDelegate {
public:
    LabelDelegate(CPhysicsDevView* view, QObject* parent) : QStyledItemDelegate(parent), m_view(view) {}
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        // The line edit sees Enter before the delegate commits the text.
        if (auto* edit = qobject_cast<QLineEdit*>(editor))
            QObject::connect(edit, &QLineEdit::returnPressed, edit, [edit] { edit->setProperty(kEnterPressed, true); });
        return editor;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        // The editor offers the name only; the address is added back on Enter.
        auto* edit = qobject_cast<QLineEdit*>(editor);
        if (!edit)
            return;
        // Example: a label "Hall(地址3)" is offered as "Hall"; a label without the suffix is offered
        // whole.
        QString text = index.data(Qt::DisplayRole).toString();
        static const QRegularExpression addressSuffix(QStringLiteral("\\(地址\\d+\\)$"));
        text.remove(addressSuffix);
        edit->setText(text);
    }
    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override
    {
        auto* edit = qobject_cast<QLineEdit*>(editor);
        // Without the Enter flag the edit is dropped, which is how leaving by focus or Escape
        // keeps the old label; the model is never written here, because applyEditedLabel sets the
        // item's text.
        if (!edit || !edit->property(kEnterPressed).toBool())
            return;
        QTreeWidgetItem* item = m_view->tree()->itemFromIndex(index);
        if (item)
            m_view->applyEditedLabel(item, edit->text());
    }

private:
    // This is a dynamic property name on the line edit, so the flag lives only as long as that
    // editor.
    static constexpr const char* kEnterPressed = "vtEnterPressed";
    CPhysicsDevView* m_view;
};
}  // namespace

void CViewTree::contextMenuEvent(QContextMenuEvent* event)
{
    // Mouse requests use the item under the pointer and keyboard requests the current item; for
    // the keyboard the menu is placed at that item's centre.
    QTreeWidgetItem* item = event->reason() == QContextMenuEvent::Mouse ? itemAt(event->pos()) : currentItem();
    // A click on empty space shows no menu.
    if (!item)
        return;
    setCurrentItem(item);
    const QPoint pos = event->reason() == QContextMenuEvent::Mouse
                           ? event->globalPos()
                           : viewport()->mapToGlobal(visualItemRect(item).center());
    Q_EMIT contextMenuAt(item, pos);
}

CPhysicsDevView::CPhysicsDevView(AppContext& context, QWidget* parent)
    : QWidget(parent), m_context(context), m_tree(new CViewTree(this)), m_toolBar(new QToolBar(this))
{
    setObjectName(QStringLiteral("physicsDevView"));
    m_tree->setObjectName(QStringLiteral("deviceTreeWidget"));
    m_tree->setHeaderHidden(true);
    m_tree->setRootIsDecorated(true);
    // Editing starts from the edit key or a click on an already selected item, leaving
    // double-click for activateItem.
    m_tree->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    // The delegate is parented to the tree, which frees it.
    m_tree->setItemDelegate(new LabelDelegate(this, m_tree));
    m_tree->setIconSize(QSize(16, 16));

    m_toolBar->setObjectName(QStringLiteral("deviceTreeToolBar"));
    m_toolBar->setIconSize(QSize(16, 16));
    QAction* props =
        m_toolBar->addAction(style()->standardIcon(QStyle::SP_FileDialogInfoView), QStringLiteral("&Properties..."));
    props->setObjectName(QStringLiteral("actionTreeProperties"));
    connect(props, &QAction::triggered, this, &CPhysicsDevView::showProperties);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_toolBar);
    layout->addWidget(m_tree);

    // The DALI root items: a top root and, under it, the gateway, panel and sensor roots.
    m_roots[0] = addItem(nullptr, QStringLiteral("DALI"), makeData(TreeKind::DaliTop, 0, 0), 13, 13);
    m_roots[1] = addItem(m_roots[0], QStringLiteral("DALI Gateways"), makeData(TreeKind::DaliGatewayRoot, 0, 0), 0, 0);
    m_roots[2] = addItem(m_roots[0], QStringLiteral("DALI Panels"), makeData(TreeKind::DaliPanelRoot, 0, 0), 0, 0);
    m_roots[3] = addItem(m_roots[0], QStringLiteral("DALI Sensors"), makeData(TreeKind::DaliSensorRoot, 0, 0), 0, 0);
    m_roots[0]->setExpanded(true);
    m_history = addItem(nullptr, QStringLiteral("Lot history"), makeData(TreeKind::LotHistory, 0, 0), 0, 0);
    // The lot history label cannot be edited; every other item gets ItemIsEditable from addItem.
    m_history->setFlags(m_history->flags() & ~Qt::ItemIsEditable);

    connect(m_tree, &CViewTree::contextMenuAt, this, &CPhysicsDevView::onContextMenu);
    connect(m_tree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) { activateItem(item); });
    // Items with a distinct selected icon switch to it while current and back to their normal icon
    // (UserRole + 3) when left; items without kSelectedIconRole keep one icon.
    connect(m_tree, &QTreeWidget::currentItemChanged, this, [](QTreeWidgetItem* current, QTreeWidgetItem* previous) {
        if (previous && previous->data(0, kSelectedIconRole).isValid())
            previous->setIcon(0, treeIcon(previous->data(0, Qt::UserRole + 3).toInt()));
        if (current && current->data(0, kSelectedIconRole).isValid())
            current->setIcon(0, treeIcon(current->data(0, kSelectedIconRole).toInt()));
    });
}

// A search under way ends with the tree: the session drops its further probes.
CPhysicsDevView::~CPhysicsDevView() = default;

// Either function may be empty; the tree then treats the link as not connected and the product id
// as 0.
void CPhysicsDevView::setLinkState(std::function<bool()> connected, std::function<int()> productId)
{
    m_connected = std::move(connected);
    m_productId = std::move(productId);
}

// A null item, such as the parent of a top-level item, yields 0.
uint32_t CPhysicsDevView::itemData(const QTreeWidgetItem* item) { return item ? item->data(0, kDataRole).toUInt() : 0; }

QTreeWidgetItem* CPhysicsDevView::addItem(QTreeWidgetItem* parent, const QString& label, uint32_t data, int image,
                                          int selectedImage)
{
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(m_tree);
    item->setText(0, label);
    item->setData(0, kDataRole, data);
    item->setData(0, Qt::UserRole + 3, image);
    item->setIcon(0, treeIcon(image));
    // The selected-icon role is only set when it differs from the normal icon, so the current-item
    // handler skips items with a single icon.
    if (selectedImage != image)
        item->setData(0, kSelectedIconRole, selectedImage);
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    return item;
}

void CPhysicsDevView::deleteChildren(QTreeWidgetItem* item)
{
    if (!item)
        return;
    // Deleting the taken first-level children also frees their own subtrees.
    const QList<QTreeWidgetItem*> children = item->takeChildren();
    qDeleteAll(children);
}

uint32_t DeviceState::code() const
{
    switch (programmer) {
    case Programmer::FourWire:
        // Example: an attached four-wire programmer gives (Programmer4w << 16) | 0x100, so the
        // attached flag sits in the middle byte and the low byte is 0, as onDeviceState requires.
        return (uint32_t(TreeKind::Programmer4w) << 16) | (attached ? 0x100u : 0u);
    case Programmer::ThreeWire:
        return (uint32_t(TreeKind::Programmer3w) << 16) | (attached ? 0x100u : 0u);
    case Programmer::None:
        break;
    }
    return 0;
}

void CPhysicsDevView::onDeviceState(uint32_t code, uint32_t wParam)
{
    const int kind = ItemKind(code);
    const uint32_t attachedByte = (code >> 8) & 0xFF;
    // Only a programmer code with wParam 0 and a zero low byte changes the tree; anything else
    // just repaints. The middle byte must be exactly 1 to count as attached.
    if (wParam != 0 || (code & 0xFF) != 0 || (kind != TreeKind::Programmer4w && kind != TreeKind::Programmer3w)) {
        m_tree->viewport()->update();
        return;
    }
    showDeviceState(
        {kind == TreeKind::Programmer4w ? DeviceState::Programmer::FourWire : DeviceState::Programmer::ThreeWire,
         attachedByte == 1});
}

void CPhysicsDevView::showDeviceState(const DeviceState& state)
{
    // Deleting a null pointer does nothing, so a removal with no item shown only repaints.
    if (!state.attached) {
        // Removal deletes the programmer item whatever its label.
        delete m_programmer;
        m_programmer = nullptr;
    } else if (!m_programmer && state.programmer != DeviceState::Programmer::None) {
        const int pid = m_productId ? m_productId() : 0;
        QString label;
        // The label follows the product id read at this moment; an unknown id leaves the label
        // empty.
        if (pid == kProductId4w)
            label = m_context.settings->workMode4w() == 1 ? QStringLiteral("KvProg-4Wire(Production)")
                                                          : QStringLiteral("KvProg-4Wire(Design)");
        else if (pid == kProductId3w)
            label = QStringLiteral("KvProg_3Wire");
        m_programmer = addItem(nullptr, label, state.code(), 1, 1);
        // Below the DALI root, above the lot history.
        m_tree->insertTopLevelItem(1, m_tree->takeTopLevelItem(m_tree->indexOfTopLevelItem(m_programmer)));
        QFont f = m_programmer->font(0);
        f.setBold(true);
        m_programmer->setFont(0, f);
    }
    m_tree->viewport()->update();
}

QTreeWidgetItem* CPhysicsDevView::gatewayItem(int gatewayAddress) const
{
    QTreeWidgetItem* root = m_roots[1];
    // Gateways are matched on their kind and low byte, where makeData stored the address; the
    // first match wins and an unknown address gives null.
    for (int i = 0; root && i < root->childCount(); ++i) {
        QTreeWidgetItem* child = root->child(i);
        const uint32_t data = itemData(child);
        if (ItemKind(data) == TreeKind::Gateway && static_cast<int>(data & 0xFF) == gatewayAddress)
            return child;
    }
    return nullptr;
}

int CPhysicsDevView::ListLoopDevices(int gatewayAddress, int loop, std::span<const uint16_t, 64> entries)
{
    QTreeWidgetItem* gateway = gatewayItem(gatewayAddress);
    if (!gateway)
        return 0;
    // Loop 0 is the first child (loop one), and any other loop number selects the second child.
    QTreeWidgetItem* loopItem = gateway->child(loop == 0 ? 0 : 1);
    if (!loopItem)
        return 0;
    // The loop's earlier device list is replaced, not merged.
    deleteChildren(loopItem);
    struct TypeInfo {
        int kind;
        const char* format;
        int image;
        int selected;
    };
    for (int i = 0; i < 64; ++i) {
        const int low = entries[static_cast<size_t>(i)] & 0xFF;
        const int type = entries[static_cast<size_t>(i)] >> 8;
        // The low byte is the entry's state and the high byte the device type; e.g. 0x0801 at
        // index 5 becomes DT8_CT(5) with data makeData(DT8CT, 1, 5). Types without a case keep the
        // unsupported entry, and entries whose low byte is not 1, 2 or 3 add nothing.
        if (low == 1 || low == 3) {
            TypeInfo info{TreeKind::Unsupported, "不支持(%1)", 11, 12};
            switch (type) {
            case 6:
                info = {TreeKind::DT6, "DT6(%1)", 3, 4};
                break;
            case 7:
                info = {TreeKind::DT7, "DT7(%1)", 9, 10};
                break;
            case 8:
                info = {TreeKind::DT8CT, "DT8_CT(%1)", 5, 6};
                break;
            case 9:
                info = {TreeKind::MultiCT, "Multi-CT(%1)", 5, 6};
                break;
            case 10:
                info = {TreeKind::DT8RGBWAF, "DT8_RGBWAF(%1)", 7, 8};
                break;
            case 11:
                info = {TreeKind::MultiRGBWAF, "Multi-RGBWAF(%1)", 7, 8};
                break;
            case 12:
                info = {TreeKind::DT8RGBxy, "DT8_RGBxy(%1)", 7, 8};
                break;
            case 13:
                info = {TreeKind::MultiRGBxy, "Multi-RGBxy(%1)", 7, 8};
                break;
            default:
                break;
            }
            addItem(loopItem, QString::fromUtf8(info.format).arg(i), makeData(info.kind, low, i), info.image,
                    info.selected);
        } else if (low == 2) {
            // Low byte 2 is an address conflict, stored with the unsupported kind while keeping
            // its state byte.
            addItem(loopItem, QStringLiteral("地址冲突(%1)").arg(i), makeData(TreeKind::Unsupported, low, i), 5, 6);
        }
    }
    loopItem->setExpanded(true);
    // 1 means the list was shown; 0 means the gateway or loop item was not found and the tree is
    // unchanged.
    return 1;
}

QMenu* CPhysicsDevView::buildContextMenu(QTreeWidgetItem* item)
{
    if (!item)
        return nullptr;
    const uint32_t data = itemData(item);
    const int kind = ItemKind(data);
    // The four DALI roots share one menu; the caller owns the returned menu, and null means this
    // item has no menu.
    const bool isRoot = std::find(m_roots.begin(), m_roots.end(), item) != m_roots.end();
    auto* menu = new QMenu(this);
    if (isRoot) {
        menu->setTitle(QStringLiteral("Explorer"));
        menu->addAction(QStringLiteral("&Open"))->setObjectName(QStringLiteral("actionExplorerOpen"));
        QAction* search = menu->addAction(QStringLiteral("搜索设备"));
        search->setObjectName(QStringLiteral("actionDaliSearch"));
        // Search needs a connected link and no search already running.
        search->setEnabled(m_connected && m_connected() && !searchRunning());
        connect(search, &QAction::triggered, this, &CPhysicsDevView::startDaliSearch);
        menu->addSeparator();
        menu->addAction(QStringLiteral("Cu&t"));
        menu->addAction(QStringLiteral("&Copy"));
        menu->addAction(QStringLiteral("&Remove"));
        menu->addSeparator();
        QAction* props = menu->addAction(QStringLiteral("&Properties..."));
        connect(props, &QAction::triggered, this, &CPhysicsDevView::showProperties);
        return menu;
    }
    if (item == m_history) {
        QAction* open = menu->addAction(QStringLiteral("&Open"));
        open->setObjectName(QStringLiteral("actionOpenLotHistory"));
        connect(open, &QAction::triggered, this, [this] { activateItem(m_history); });
        return menu;
    }
    if (item == m_programmer && (kind == TreeKind::Programmer4w || kind == TreeKind::Programmer3w)) {
        QAction* design = menu->addAction(QStringLiteral("Design Mode"));
        design->setObjectName(QStringLiteral("actionDesignMode"));
        QAction* production = menu->addAction(QStringLiteral("Production Mode"));
        production->setObjectName(QStringLiteral("actionProductionMode"));
        if (kind == TreeKind::Programmer3w) {
            design->setEnabled(false);
            production->setEnabled(false);
        } else {
            const bool productionMode = m_context.settings->workMode4w() == 1;
            const int shownId = productionMode ? PageId::KvProg4wPm : PageId::KvProg4Wire;
            if (m_context.host && m_context.host->currentPageId() == shownId) {
                auto* query = dynamic_cast<LotRunQuery*>(m_context.host->currentPage());
                if (query && query->isLotRunActive()) {
                    // While the shown four-wire page runs a lot, the programmer item gets no menu
                    // at all.
                    delete menu;
                    return nullptr;
                }
            }
            // A write or transfer still on its way (a lot stopped during it) would be cut by the switch.
            const bool working = m_context.host && m_context.host->pageWorkRunning();
            // Only the mode not in use is offered: in production mode Design is enabled, and the
            // other way round.
            design->setEnabled(productionMode && !working);
            production->setEnabled(!productionMode && !working);
            connect(design, &QAction::triggered, this, [this] { switchWorkMode(0); });
            connect(production, &QAction::triggered, this, [this] { switchWorkMode(1); });
        }
        menu->addSeparator();
        QAction* firmware = menu->addAction(QStringLiteral("Programmer Firmware Update..."));
        firmware->setObjectName(QStringLiteral("actionProgrammerFirmwareUpdate"));
        // Not while the page's write or transfer uses the programmer.
        firmware->setEnabled(m_connected && m_connected() && !(m_context.host && m_context.host->pageWorkRunning()));
        // The item's data is captured now, so the signal carries the word the programmer item had
        // when the menu opened.
        connect(firmware, &QAction::triggered, this, [this, data] { Q_EMIT firmwareUpdateRequested(data); });
        return menu;
    }
    if (kind == TreeKind::Gateway) {
        QAction* open = menu->addAction(QStringLiteral("Open interface"));
        open->setObjectName(QStringLiteral("actionOpenGatewayInterface"));
        // By address: the tree may have replaced its items by the time the action runs.
        const int address = static_cast<int>(data & 0xFF);
        connect(open, &QAction::triggered, this, [this, address] { activateItem(gatewayItem(address)); });
        QAction* params = menu->addAction(QStringLiteral("Gateway Parameters..."));
        params->setObjectName(QStringLiteral("actionGatewayParameters"));
        connect(params, &QAction::triggered, this, [this, data] { Q_EMIT gatewayParametersRequested(data); });
        return menu;
    }
    // Other kinds, such as loops and loop devices, get no menu.
    delete menu;
    return nullptr;
}

void CPhysicsDevView::onContextMenu(QTreeWidgetItem* item, const QPoint& globalPos)
{
    QMenu* menu = buildContextMenu(item);
    if (!menu)
        return;
    menu->exec(globalPos);
    // The menu is freed through the event loop after exec returns.
    menu->deleteLater();
}

void CPhysicsDevView::switchWorkMode(int mode)
{
    QTreeWidgetItem* item = m_tree->currentItem();
    // This only acts when the current item is still the four-wire programmer item.
    if (!item || item != m_programmer || ItemKind(itemData(item)) != TreeKind::Programmer4w)
        return;
    // Checked again: the menu may have been opened before a lot or a write began.
    if (m_context.host) {
        auto* query = dynamic_cast<LotRunQuery*>(m_context.host->currentPage());
        if ((query && query->isLotRunActive()) || m_context.host->pageWorkRunning())
            return;
    }
    if (m_context.sounds)
        m_context.sounds->play(SoundKind::Switch);
    if (mode == 0) {
        // The page is requested before the setting is stored; the label and the log line follow.
        m_context.host->showPage(PageId::KvProg4Wire);
        m_context.settings->setWorkMode4w(0);
        item->setText(0, QStringLiteral("KvProg-4Wire(Design)"));
        m_context.eventLog->logEvent(QStringLiteral("KvProg-4Wire switch to design Mode!"));
    } else {
        m_context.host->showPage(PageId::KvProg4wPm);
        m_context.settings->setWorkMode4w(1);
        item->setText(0, QStringLiteral("KvProg-4Wire(Production)"));
        m_context.eventLog->logEvent(QStringLiteral("KvProg-4Wire switch to production Mode!"));
    }
}

void CPhysicsDevView::startDaliSearch()
{
    // A second request while one runs is ignored; probeNext clears m_searching when the chain
    // ends.
    if (searchRunning())
        return;
    QTreeWidgetItem* selected = m_tree->currentItem();
    m_context.eventLog->logEventRaw((selected ? selected->text(0) : QString()) + QStringLiteral("-搜索设备\r\n"));
    // Indices 1 to 3 are the gateway, panel and sensor roots; the DALI top root itself stays.
    for (int i = 1; i < 4; ++i)
        deleteChildren(m_roots[static_cast<size_t>(i)]);
    m_tree->viewport()->update();

    // Addresses 0 to 9 in order, 50 ms apart, through the DALI session (off the
    // window's thread); each answer is shown as it arrives.
    m_searching = true;
    probeNext(0);
}

void CPhysicsDevView::probeNext(int address)
{
    DaliSession* session = m_context.daliSession;
    // Past the last address, or without a session, the chain stops and the search no longer counts
    // as running.
    if (address >= kSearchAddresses || !session) {
        m_searching = false;
        return;
    }
    // Each step schedules the next from inside its own callback, so at most one probe is
    // outstanding at a time; the captured session also carries the pause.
    session->probeGateway(this, address, [this, session, address](const DaliProbe& probe) {
        onGatewayProbe(GatewayProbe{probe.address, probe.answered, probe.type});
        session->pause(this, address, kSearchPauseMs, [this, address] { probeNext(address + 1); });
    });
}

void CPhysicsDevView::onSearchResult(int wParam, int type)
{
    // Values up to 254 are an answering address; others carry the address offset by 0x8000, e.g.
    // 0x8003 is address 3 with no answer.
    const bool answered = wParam <= 254;
    onGatewayProbe({answered ? wParam : wParam - 0x8000, answered, static_cast<uint16_t>(type)});
}

void CPhysicsDevView::onGatewayProbe(const GatewayProbe& probe)
{
    if (!probe.answered) {
        m_context.eventLog->logEventRaw(QStringLiteral("地址%1不存在设备\r\n").arg(probe.address));
        return;
    }
    m_context.eventLog->logEventRaw(QString::asprintf("地址%d, 类型:0x%02x\r\n", probe.address, probe.type));
    // Only type 1 adds a gateway; other answering types are only logged.
    if (probe.type == 1)
        addGateway(probe.address);
}

void CPhysicsDevView::addGateway(int address)
{
    QTreeWidgetItem* gw =
        addItem(m_roots[1], QStringLiteral("(地址%1)").arg(address), makeData(TreeKind::Gateway, 0, address), 2, 2);
    addItem(gw, QStringLiteral("回路一"), makeData(TreeKind::LoopOne, 0, address), 2, 2);
    addItem(gw, QStringLiteral("回路二"), makeData(TreeKind::LoopTwo, 1, address), 2, 2);
    m_roots[1]->setExpanded(true);
    gw->setExpanded(true);
}

void CPhysicsDevView::activateItem(QTreeWidgetItem* item)
{
    // Nothing is activated unless the DALI root is still top-level item 0.
    if (!item || m_tree->topLevelItem(0) != m_roots[0])
        return;
    const uint32_t data = itemData(item);
    const int kind = ItemKind(data);
    int page = 0;
    switch (kind) {
    case TreeKind::DaliTop:
    case TreeKind::DaliGatewayRoot:
    case TreeKind::DaliPanelRoot:
    case TreeKind::DaliSensorRoot:
        page = PageId::KvProg4Wire;
        break;
    case TreeKind::LotHistory:
        page = PageId::LotHistory;
        break;
    case TreeKind::Gateway:
        page = PageId::DaliGateway;
        break;
    case TreeKind::DT6:
        page = PageId::DaliDT6;
        break;
    case TreeKind::DT7:
        page = PageId::DaliDT7;
        break;
    case TreeKind::DT8CT:
    case TreeKind::MultiCT:
        page = PageId::DaliDT8CT;
        break;
    case TreeKind::DT8RGBWAF:
    case TreeKind::MultiRGBWAF:
        page = PageId::DaliDT8RGBWAF;
        break;
    default:
        break;
    }
    // Kinds without a page do nothing, such as the programmer, loops, unsupported devices and the
    // RGBxy kinds.
    if (!page || !m_context.host)
        return;
    // For kinds from Gateway to MultiRGBWAF in TreeKind's order, the item's data, its parent's
    // data and its label are stored in the shared context before the page is shown.
    if (kind >= TreeKind::Gateway && kind <= TreeKind::MultiRGBWAF) {
        m_context.daliSelection.itemData = data;
        m_context.daliSelection.parentData = itemData(item->parent());
        m_context.daliSelection.label = item->text(0);
    }
    m_context.host->showPage(page);
}

void CPhysicsDevView::showProperties()
{
    m_context.prompts->message(
        QStringLiteral(" Velantis Tool.\nConfiguration tool for the KvProg-4Wire and KvProg-3Wire programmers."));
}

void CPhysicsDevView::applyEditedLabel(QTreeWidgetItem* item, const QString& text)
{
    // An empty name keeps the old label.
    if (!item || text.isEmpty())
        return;
    const uint32_t data = itemData(item);
    // Example: the text "Hall" on an item with low byte 3 becomes "Hall(地址3)".
    const QString label = text + QStringLiteral("(地址%1)").arg(data & 0xFF);
    item->setText(0, label);
    if (ItemKind(data) == TreeKind::Gateway && m_context.daliSession) {
        // The name sent to the session is the label cut at the first address suffix, so a name
        // that itself contains one is shortened there.
        const QString name = label.left(label.indexOf(QStringLiteral("(地址")));
        m_context.daliSession->setGatewayName(nullptr, static_cast<int>(data & 0xFF), name);
    }
}
