/*
 * Builds a dock panel whose forms drive the simulated programmer, the driver, faults and, when a
 * DALI gateway simulator is given, DALI gateways, and shows their state. Each button's slot calls
 * SimBackend or SimDaliGateway and then refresh, so the status label and the enabled buttons match
 * the backend at once. Most slots also clear the red error label first. A 500 ms timer calls
 * refresh as well, catching changes the backend makes on its own. Changing the programmer model
 * refills the driver fields with that model's defaults, and input that does not parse, or a
 * backend call that refuses, leaves its reason in the error label.
 */
#include "gui/sim/SimulatorDock.h"

#include "core/sim/SimBackend.h"
#include "core/sim/SimDaliGateway.h"
#include "core/sim/SimDefaults.h"
#include "gui/app/CMainFrame.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Formats a 16-bit version as high byte dot low byte, so 0x0102 gives "1.2".
QString VersionText(uint16_t v) { return QStringLiteral("%1.%2").arg(v >> 8).arg(v & 0xFF); }

// Inverse of VersionText: "2.5" splits into 2 and 5 and packs to (2 << 8) | 5 = 517. Anything but
// exactly two dot-separated numbers, or a part above 255, gives nullopt, so neither part can spill
// into the other byte.
std::optional<uint16_t> ParseVersion(const QString& text)
{
    const QStringList parts = text.trimmed().split(QLatin1Char('.'));
    if (parts.size() != 2)
        return std::nullopt;
    bool okMajor = false;
    bool okMinor = false;
    const uint major = parts[0].toUInt(&okMajor);
    const uint minor = parts[1].toUInt(&okMinor);
    if (!okMajor || !okMinor || major > 255 || minor > 255)
        return std::nullopt;
    return static_cast<uint16_t>((major << 8) | minor);
}

// Creates a button that carries an object name as well as its caption; lookups by name find it
// through the name, whatever the caption reads.
QPushButton* Button(const QString& text, const char* name, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

}  // namespace

SimulatorDock::SimulatorDock(SimBackend* sim, SimDaliGateway* dali, QWidget* parent)
    : QDockWidget(QStringLiteral("Simulator"), parent), m_sim(sim), m_dali(dali)
{
    setObjectName(QStringLiteral("SimulatorDock"));
    // This is the property the scenario runner checks, so no scenario step ever matches any widget
    // under this dock.
    setProperty("scenarioIgnore", true);
    auto* body = new QWidget(this);
    auto* layout = new QVBoxLayout(body);

    auto* programmer = new QGroupBox(QStringLiteral("Programmer"), body);
    auto* pForm = new QFormLayout(programmer);
    m_kind = new QComboBox(programmer);
    m_kind->setObjectName(QStringLiteral("simProgrammerCombo"));
    m_kind->addItem(QString::fromLatin1(SimDefaults::kProduct4Wire));
    m_kind->addItem(QString::fromLatin1(SimDefaults::kProduct3Wire));
    m_firmware = new QSpinBox(programmer);
    m_firmware->setObjectName(QStringLiteral("simFirmwareSpin"));
    // Covers the full 16-bit range, because attach casts this value to uint16_t.
    m_firmware->setRange(0, 0xFFFF);
    m_attach = Button(QStringLiteral("Attach"), "simAttachButton", programmer);
    m_remove = Button(QStringLiteral("Remove"), "simRemoveButton", programmer);
    auto* pButtons = new QHBoxLayout;
    pButtons->addWidget(m_attach);
    pButtons->addWidget(m_remove);
    pForm->addRow(QStringLiteral("Model"), m_kind);
    pForm->addRow(QStringLiteral("Firmware"), m_firmware);
    pForm->addRow(pButtons);
    layout->addWidget(programmer);

    auto* driver = new QGroupBox(QStringLiteral("Driver"), body);
    auto* dForm = new QFormLayout(driver);
    m_powerId = new QSpinBox(driver);
    m_powerId->setObjectName(QStringLiteral("simPowerIdSpin"));
    m_powerId->setRange(0, 0xFFFF);
    m_uid = new QLineEdit(driver);
    m_uid->setObjectName(QStringLiteral("simUidEdit"));
    // The validator accepts fewer than 16 digits while the user types, so an incomplete UID can
    // reach plug, which reports it when ParseSimUid rejects it.
    m_uid->setMaxLength(16);
    m_uid->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9A-Fa-f]{0,16}")), m_uid));
    // Starts at the default driver firmware shown as text; kindChanged never resets it, so the
    // user's edit survives model changes.
    m_driverFirmware = new QLineEdit(VersionText(SimDefaults::kDriverFirmware), driver);
    m_driverFirmware->setObjectName(QStringLiteral("simDriverFirmwareEdit"));
    m_plug = Button(QStringLiteral("Plug"), "simPlugButton", driver);
    m_unplug = Button(QStringLiteral("Unplug"), "simUnplugButton", driver);
    auto* dButtons = new QHBoxLayout;
    dButtons->addWidget(m_plug);
    dButtons->addWidget(m_unplug);
    dForm->addRow(QStringLiteral("PowerID"), m_powerId);
    dForm->addRow(QStringLiteral("UID"), m_uid);
    dForm->addRow(QStringLiteral("Firmware"), m_driverFirmware);
    dForm->addRow(dButtons);
    layout->addWidget(driver);

    auto* faults = new QGroupBox(QStringLiteral("Faults"), body);
    auto* fForm = new QFormLayout(faults);
    m_fault = new QComboBox(faults);
    m_fault->setObjectName(QStringLiteral("simFaultCombo"));
    // Each item carries its SimFaultKind as integer data, which triggerFault casts back, so the
    // order of the list does not matter.
    for (SimFaultKind k : AllSimFaultKinds())
        m_fault->addItem(QString::fromLatin1(SimFaultName(k)), static_cast<int>(k));
    m_faultCount = new QSpinBox(faults);
    m_faultCount->setObjectName(QStringLiteral("simFaultCountSpin"));
    // Zero is the minimum, so Qt shows the special text instead of 0; triggerFault passes the
    // count to the backend unchanged.
    m_faultCount->setRange(0, 1000);
    m_faultCount->setValue(1);
    m_faultCount->setSpecialValueText(QStringLiteral("until cleared"));
    m_trigger = Button(QStringLiteral("Trigger"), "simTriggerButton", faults);
    m_clear = Button(QStringLiteral("Clear"), "simClearFaultsButton", faults);
    auto* fButtons = new QHBoxLayout;
    fButtons->addWidget(m_trigger);
    fButtons->addWidget(m_clear);
    m_latency = new QSpinBox(faults);
    m_latency->setObjectName(QStringLiteral("simLatencySpin"));
    m_latency->setRange(0, 1000000);
    m_latency->setSingleStep(500);
    m_latency->setSuffix(QStringLiteral(" us"));
    // Filled from the backend before valueChanged is connected below, so this initial value is not
    // written back to the backend.
    m_latency->setValue(static_cast<int>(sim->replyLatency().count()));
    fForm->addRow(QStringLiteral("Fault"), m_fault);
    fForm->addRow(QStringLiteral("Requests"), m_faultCount);
    fForm->addRow(fButtons);
    fForm->addRow(QStringLiteral("Reply latency"), m_latency);
    layout->addWidget(faults);

    // The DALI slots can be reached only through buttons created here, and refresh checks m_dali
    // itself; without a gateway simulator every DALI field stays null.
    if (m_dali) {
        auto* daliGroup = new QGroupBox(QStringLiteral("DALI gateways"), body);
        auto* gForm = new QFormLayout(daliGroup);
        m_daliAddress = new QSpinBox(daliGroup);
        m_daliAddress->setObjectName(QStringLiteral("simDaliAddressSpin"));
        m_daliAddress->setRange(0, 255);
        m_daliAddress->setValue(1);
        auto* add = Button(QStringLiteral("Add"), "simDaliAddButton", daliGroup);
        add->setToolTip(
            QStringLiteral("A gateway with a DT6 and a DT7 device on loop one, "
                           "a colour temperature and an RGBWAF device on loop two"));
        auto* remove = Button(QStringLiteral("Remove"), "simDaliRemoveButton", daliGroup);
        auto* gButtons = new QHBoxLayout;
        gButtons->addWidget(add);
        gButtons->addWidget(remove);
        m_daliFault = new QComboBox(daliGroup);
        m_daliFault->setObjectName(QStringLiteral("simDaliFaultCombo"));
        // "all" and "transfer-failed" head the list before the operation names; armDaliFault
        // treats only "transfer-failed" specially.
        m_daliFault->addItem(QStringLiteral("all"));
        m_daliFault->addItem(QStringLiteral("transfer-failed"));
        for (const std::string& op : SimDaliOperationNames())
            m_daliFault->addItem(QString::fromStdString(op));
        m_daliFault->setToolTip(
            QStringLiteral("The operation that answers 0, or transfers that end with "
                           "the failure bit"));
        m_daliFaultCount = new QSpinBox(daliGroup);
        m_daliFaultCount->setObjectName(QStringLiteral("simDaliFaultCountSpin"));
        m_daliFaultCount->setRange(0, 1000);
        m_daliFaultCount->setValue(1);
        m_daliFaultCount->setSpecialValueText(QStringLiteral("until cleared"));
        auto* arm = Button(QStringLiteral("Arm"), "simDaliArmButton", daliGroup);
        auto* clear = Button(QStringLiteral("Clear"), "simDaliClearButton", daliGroup);
        auto* fButtons2 = new QHBoxLayout;
        fButtons2->addWidget(arm);
        fButtons2->addWidget(clear);
        gForm->addRow(QStringLiteral("Address"), m_daliAddress);
        gForm->addRow(gButtons);
        gForm->addRow(QStringLiteral("Fault"), m_daliFault);
        gForm->addRow(QStringLiteral("Calls"), m_daliFaultCount);
        gForm->addRow(fButtons2);
        // How long every gateway call takes to answer, as over a serial or network link.
        m_daliLatency = new QSpinBox(daliGroup);
        m_daliLatency->setObjectName(QStringLiteral("simDaliLatencySpin"));
        m_daliLatency->setRange(0, 5000);
        m_daliLatency->setSuffix(QStringLiteral(" ms"));
        // Shows the current latency of the ProbeGateway operation, read before the connection
        // below, so filling the box does not call setLatency.
        m_daliLatency->setValue(static_cast<int>(m_dali->latency("ProbeGateway").count()));
        gForm->addRow(QStringLiteral("Reply latency"), m_daliLatency);
        connect(m_daliLatency, &QSpinBox::valueChanged, this,
                [this](int ms) { m_dali->setLatency(std::chrono::milliseconds(ms)); });
        layout->addWidget(daliGroup);
        connect(add, &QPushButton::clicked, this, &SimulatorDock::addDaliGateway);
        connect(remove, &QPushButton::clicked, this, &SimulatorDock::removeDaliGateway);
        connect(arm, &QPushButton::clicked, this, &SimulatorDock::armDaliFault);
        connect(clear, &QPushButton::clicked, this, &SimulatorDock::clearDaliFaults);
    }

    m_status = new QLabel(body);
    m_status->setObjectName(QStringLiteral("simStatusLabel"));
    m_status->setWordWrap(true);
    m_error = new QLabel(body);
    m_error->setObjectName(QStringLiteral("simErrorLabel"));
    m_error->setStyleSheet(QStringLiteral("color: rgb(200,0,0)"));
    m_error->setWordWrap(true);
    layout->addWidget(m_status);
    layout->addWidget(m_error);
    layout->addStretch(1);
    // A side panel: leave the width to the page. It scrolls, so that a small
    // screen still holds the window.
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("simScrollArea"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidget(body);
    // Caps the width at 320 pixels of content plus the vertical scroll bar's width, so the body
    // keeps its 320 pixels when the bar appears.
    scroll->setMaximumWidth(320 + scroll->verticalScrollBar()->sizeHint().width());
    setWidget(scroll);

    // Connected before the index is restored below, so restoring a 3-wire choice refills the
    // fields through this slot.
    connect(m_kind, &QComboBox::currentIndexChanged, this, &SimulatorDock::kindChanged);
    connect(m_attach, &QPushButton::clicked, this, &SimulatorDock::attach);
    connect(m_remove, &QPushButton::clicked, this, &SimulatorDock::removeProgrammer);
    connect(m_plug, &QPushButton::clicked, this, &SimulatorDock::plug);
    connect(m_unplug, &QPushButton::clicked, this, &SimulatorDock::unplug);
    connect(m_trigger, &QPushButton::clicked, this, &SimulatorDock::triggerFault);
    connect(m_clear, &QPushButton::clicked, this, &SimulatorDock::clearFaults);
    connect(m_latency, &QSpinBox::valueChanged, this,
            [this](int us) { m_sim->setReplyLatency(std::chrono::microseconds(us)); });

    // Follows the model of an already attached programmer; with none attached the combo stays on
    // the first, 4-wire entry.
    if (const auto kind = sim->attachedKind())
        m_kind->setCurrentIndex(*kind == SimProgrammerKind::FourWire ? 0 : 1);
    // Called directly because setCurrentIndex emits nothing when the index stays 0, and the fields
    // must hold the model's defaults either way.
    kindChanged();
    m_timer = new QTimer(this);
    // The first refresh below runs right away, not after the first 500 ms tick.
    m_timer->setInterval(500);
    connect(m_timer, &QTimer::timeout, this, &SimulatorDock::refresh);
    m_timer->start();
    refresh();
}

SimulatorDock* SimulatorDock::addTo(CMainFrame* frame, SimBackend* sim, SimDaliGateway* dali)
{
    auto* dock = new SimulatorDock(sim, dali, frame);
    // A tab beside the device tree, so that the pages keep the width of the main area
    // and the tree stays whole; the tree's tab is in front.
    frame->addDockWidget(Qt::LeftDockWidgetArea, dock);
    frame->tabifyDockWidget(frame->deviceDock(), dock);
    // Both docks now share one tabbed area, so the 280-pixel width applies to the whole group.
    frame->resizeDocks({frame->deviceDock()}, {280}, Qt::Horizontal);
    frame->deviceDock()->raise();
    // The menu entry is added only when the frame has a menu named menuToolbars; otherwise the tab
    // is the only way to reach the dock.
    if (QMenu* docks = frame->findChild<QMenu*>(QStringLiteral("menuToolbars")))
        docks->addAction(dock->toggleViewAction());
    return dock;
}

void SimulatorDock::kindChanged()
{
    // Index 0 is the 4-wire entry, added first in the constructor. The firmware, PowerID and UID
    // take that model's defaults, overwriting any edits.
    const bool four = m_kind->currentIndex() == 0;
    m_firmware->setValue(four ? SimDefaults::kFirmware4Wire : SimDefaults::kFirmware3Wire);
    const SimDriverSpec params = four ? SimDriver::DefaultSpec4Wire() : SimDriver::DefaultSpec3Wire();
    m_powerId->setValue(params.powerId);
    m_uid->setText(QString::fromStdString(FormatSimUid(params.uid)));
}

void SimulatorDock::setError(const QString& text) { m_error->setText(text); }

// Takes the model from the combo index (0 is 4-wire) and the firmware from the spin box; refresh
// then enables Remove, Plug and Unplug.
void SimulatorDock::attach()
{
    setError({});
    m_sim->attach(m_kind->currentIndex() == 0 ? SimProgrammerKind::FourWire : SimProgrammerKind::ThreeWire,
                  static_cast<uint16_t>(m_firmware->value()));
    refresh();
}

void SimulatorDock::removeProgrammer()
{
    setError({});
    m_sim->remove();
    refresh();
}

// Both fields are parsed before either one is reported, and the UID error wins when both fail.
bool SimulatorDock::plug()
{
    const auto uid = ParseSimUid(m_uid->text().toStdString());
    const auto version = ParseVersion(m_driverFirmware->text());
    if (!uid) {
        setError(QStringLiteral("The UID must be 16 hex digits."));
        return false;
    }
    if (!version) {
        setError(QStringLiteral("The firmware version must read MAJOR.MINOR, e.g. 1.0."));
        return false;
    }
    SimDriverSpec params;
    params.powerId = static_cast<uint16_t>(m_powerId->value());
    params.uid = *uid;
    params.firmwareVersion = *version;
    // A PowerID that the driver model counts as 3-wire also takes the 3-wire default build time;
    // fields of params not set here keep their SimDriverSpec defaults.
    if (SimDriver::Is3WirePowerId(params.powerId))
        params.firmwareBuildTime = SimDriver::DefaultSpec3Wire().firmwareBuildTime;
    // A refusal from plugDriver is reported as a missing programmer. refresh keeps the Plug button
    // disabled in that state, but plug is public and can be called directly.
    if (!m_sim->plugDriver(params)) {
        setError(QStringLiteral("Attach a programmer first."));
        return false;
    }
    setError({});
    refresh();
    return true;
}

void SimulatorDock::unplug()
{
    setError({});
    m_sim->unplugDriver();
    refresh();
}

void SimulatorDock::triggerFault()
{
    setError({});
    // The kind is the item data stored in the constructor and the count is the spin value, with 0
    // shown as "until cleared".
    m_sim->injectFault(SimFault{static_cast<SimFaultKind>(m_fault->currentData().toInt()), m_faultCount->value()});
    refresh();
}

// Unlike most slots, this one leaves the error label as it is.
void SimulatorDock::clearFaults()
{
    m_sim->clearFaults();
    refresh();
}

// A false result from addGateway means the address is already taken. Sample devices are added only
// to a newly created gateway, so a failed add leaves the existing one untouched.
bool SimulatorDock::addDaliGateway()
{
    const int address = m_daliAddress->value();
    if (!m_dali->addGateway(address)) {
        setError(QStringLiteral("A gateway answers at address %1 already.").arg(address));
        return false;
    }
    m_dali->addSampleDevices(address);
    setError({});
    refresh();
    return true;
}

bool SimulatorDock::removeDaliGateway()
{
    const int address = m_daliAddress->value();
    // Looks up the same address box that Add uses; when no gateway is there, the failure is
    // reported and nothing else changes.
    if (!m_dali->removeGateway(address)) {
        setError(QStringLiteral("No gateway at address %1.").arg(address));
        return false;
    }
    setError({});
    refresh();
    return true;
}

void SimulatorDock::armDaliFault()
{
    // Only "transfer-failed" sets the kind. Every other entry, "all" included, is passed by its
    // text as the operation, with the kind left at its default.
    SimDaliFault fault;
    const QString name = m_daliFault->currentText();
    if (name == QLatin1String("transfer-failed"))
        fault.kind = SimDaliFault::Kind::TransferFailed;
    else
        fault.operation = name.toStdString();
    fault.count = m_daliFaultCount->value();
    m_dali->injectFault(fault);
    setError({});
    refresh();
}

void SimulatorDock::clearDaliFaults()
{
    m_dali->clearFaults();
    refresh();
}

// Returns the label text as refresh last set it, which can lag the backend by up to 500 ms unless
// a slot refreshed it.
QString SimulatorDock::statusText() const { return m_status->text(); }

void SimulatorDock::refresh()
{
    QStringList lines;
    QString programmerLine = QStringLiteral("No programmer attached.");
    QString driverLine;
    // On a null programmer the callback returns early, keeping "No programmer attached." and an
    // empty driver line, which is then left out.
    m_sim->withProgrammer([&](SimProgrammer* p) {
        if (p == nullptr)
            return;
        programmerLine = QStringLiteral("%1 attached, firmware %2, hardware %3.")
                             .arg(QString::fromLatin1(p->productName()))
                             .arg(p->firmware())
                             .arg(p->hardware());
        if (const SimDriver* d = p->driver())
            driverLine = QStringLiteral("Driver %1, UID %2, firmware %3.")
                             .arg(d->powerId())
                             .arg(QString::fromStdString(FormatSimUid(d->uid())), VersionText(d->firmwareVersion()));
        else
            driverLine = QStringLiteral("No driver plugged in.");
    });
    lines << programmerLine;
    if (!driverLine.isEmpty())
        lines << driverLine;
    // The armed-fault line appears only when the count is nonzero; the DALI count below works the
    // same way.
    if (const size_t armed = m_sim->armedFaults())
        lines << QStringLiteral("%1 fault(s) armed.").arg(armed);
    if (m_dali) {
        QStringList gateways;
        for (int address : m_dali->gateways())
            gateways << QStringLiteral("%1 (%2 devices)").arg(address).arg(m_dali->deviceCount(address));
        lines << (gateways.isEmpty() ? QStringLiteral("No DALI gateway.")
                                     : QStringLiteral("DALI gateways at %1.").arg(gateways.join(QStringLiteral(", "))));
        if (const size_t armed = m_dali->armedFaults())
            lines << QStringLiteral("%1 DALI fault(s) armed.").arg(armed);
    }
    m_status->setText(lines.join(QLatin1Char('\n')));
    // Attach is always enabled, while Remove, Plug and Unplug need an attached programmer.
    const bool attached = m_sim->attached();
    m_remove->setEnabled(attached);
    m_plug->setEnabled(attached);
    m_unplug->setEnabled(attached);
}
