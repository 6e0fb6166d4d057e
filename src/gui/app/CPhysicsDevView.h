#pragma once

#include "gui/app/PageHost.h"

#include <QTreeWidget>
#include <QWidget>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>

struct AppContext;
class QToolBar;

// Item data of the tree: bits 16-23 kind, bits 8-15 and 0-7 by kind.
namespace TreeKind {
constexpr int DaliTop = 1;
constexpr int DaliGatewayRoot = 2;
constexpr int DaliPanelRoot = 3;
constexpr int DaliSensorRoot = 4;
constexpr int LoopOne = 5;
constexpr int LoopTwo = 6;
constexpr int Gateway = 10;
constexpr int Unsupported = 11;
constexpr int DT6 = 12;
constexpr int DT7 = 13;
constexpr int DT8CT = 14;
constexpr int MultiCT = 15;
constexpr int DT8RGBWAF = 16;
constexpr int MultiRGBWAF = 17;
constexpr int DT8RGBxy = 18;
constexpr int MultiRGBxy = 19;
constexpr int LotHistory = 0x70;
constexpr int Programmer4w = 0x81;
constexpr int Programmer3w = 0x82;
}  // namespace TreeKind

constexpr int ItemKind(uint32_t data) { return static_cast<int>((data >> 16) & 0xFF); }

// A programmer's state as the main frame tells the tree.
struct DeviceState {
    enum class Programmer { None, FourWire, ThreeWire };
    Programmer programmer = Programmer::None;
    bool attached = false;
    // The device state code the tree keeps as the programmer item's data: bits 16-23 the kind
    // (0x81 4-wire, 0x82 3-wire), bits 8-15 attached (1) or removed (0); 0 for no programmer.
    uint32_t code() const;
};

// One answer of the gateway search: the address probed, whether a gateway answered, its type.
struct GatewayProbe {
    int address = 0;
    bool answered = false;
    uint16_t type = 0;
};

class CViewTree final : public QTreeWidget {
    Q_OBJECT
public:
    using QTreeWidget::QTreeWidget;
Q_SIGNALS:
    void contextMenuAt(QTreeWidgetItem* item, const QPoint& globalPos);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
};

// The "Physical Device" pane: the attached programmer and, under the DALI root
// items, gateways with their two loops and the devices found on each loop.
class CPhysicsDevView final : public QWidget, public DaliDeviceTree {
    Q_OBJECT
public:
    explicit CPhysicsDevView(AppContext& context, QWidget* parent = nullptr);
    ~CPhysicsDevView() override;

    // What the tree needs to know of the link.
    void setLinkState(std::function<bool()> connected, std::function<int()> productId);

    CViewTree* tree() const { return m_tree; }
    QTreeWidgetItem* programmerItem() const { return m_programmer; }
    QTreeWidgetItem* historyItem() const { return m_history; }
    QTreeWidgetItem* daliRoot(int index) const { return m_roots[static_cast<size_t>(index)]; }
    static uint32_t itemData(const QTreeWidgetItem* item);

    // Attach or removal of a programmer.
    void showDeviceState(const DeviceState& state);
    // The same as a device state message (code as in DeviceState::code(), wParam 0); other codes only redraw.
    void onDeviceState(uint32_t code, uint32_t wParam = 0);
    // Replaces the children of a gateway's loop by the 64 device entries. 1 on success, 0 when no such gateway.
    int ListLoopDevices(int gatewayAddress, int loop, std::span<const uint16_t, 64> entries) override;
    // The gateway item of an address under the gateway root, or nullptr.
    QTreeWidgetItem* gatewayItem(int gatewayAddress) const;

    // The menu the item would offer, built but not shown (nullptr: no menu). Used by the context menu and tests.
    QMenu* buildContextMenu(QTreeWidgetItem* item);
    void switchWorkMode(int mode);  // 0 design, 1 production
    void startDaliSearch();
    // One probe result of the search.
    void onGatewayProbe(const GatewayProbe& probe);
    // The same as a search message: wParam = address when answered, address + 0x8000 when not.
    void onSearchResult(int wParam, int type);
    bool searchRunning() const { return m_searching; }
    void activateItem(QTreeWidgetItem* item);  // double-click navigation
    void showProperties();
    // Applies an edited label as Enter in the label editor does.
    void applyEditedLabel(QTreeWidgetItem* item, const QString& text);

Q_SIGNALS:
    void firmwareUpdateRequested(uint32_t itemData);
    void gatewayParametersRequested(uint32_t itemData);

private:
    void onContextMenu(QTreeWidgetItem* item, const QPoint& globalPos);
    void addGateway(int address);
    QTreeWidgetItem* addItem(QTreeWidgetItem* parent, const QString& label, uint32_t data, int image,
                             int selectedImage);
    void deleteChildren(QTreeWidgetItem* item);
    // The search's probe of one address, then (50 ms later) of the next.
    void probeNext(int address);
    static constexpr int kSearchAddresses = 10;
    static constexpr int kSearchPauseMs = 50;

    AppContext& m_context;
    CViewTree* m_tree;
    QToolBar* m_toolBar;
    std::array<QTreeWidgetItem*, 4> m_roots{};
    QTreeWidgetItem* m_programmer = nullptr;
    QTreeWidgetItem* m_history = nullptr;  // the last root: the lot history page
    std::function<bool()> m_connected;
    std::function<int()> m_productId;
    bool m_searching = false;
};
