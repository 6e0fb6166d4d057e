#include "gui/prog4w/KvProg_4Wire.h"

#include "core/app/Clock.h"
#include "core/app/EventLog.h"
#include "core/app/Prompts.h"
#include "core/app/SoundPlayer.h"
#include "core/data/ConfigFile.h"
#include "core/data/LotRecord.h"
#include "core/fw/FirmwareImageHeader.h"
#include "core/link/CHidLink.h"
#include "core/link/Commands.h"
#include "core/link/FirmwareTransfer.h"
#include "core/link/Transaction.h"
#include "gui/app/AppContext.h"
#include "gui/prog4w/DimmingCurveView.h"
#include "gui/prog4w/KvProg_ImportDatabase.h"
#include "gui/prog4w/SpinButton.h"
#include "gui/prog4w/StatusPictures.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <system_error>

namespace {

const QColor kGreen(93, 173, 76);
const QColor kRed(Qt::red);
const QColor kBlue(Qt::blue);
const QSize kPictureSize(44, 44);
constexpr int kLotFontPixels = 20;  // counter and lot status

QColor LotColour(int colour)
{
    switch (colour) {
    case 0:
        return kGreen;
    case 1:
        return kRed;
    default:
        return kBlue;
    }
}

QFont PageFont(bool italic, int pixelSize)
{
    // Arial where the system has it; the style hint picks the nearest sans font otherwise.
    QFont f(QStringLiteral("Arial"));
    f.setStyleHint(QFont::SansSerif);
    f.setBold(true);
    f.setItalic(italic);
    f.setPixelSize(pixelSize);
    return f;
}

QString Milliamps(unsigned v) { return QStringLiteral("%1mA").arg(v); }

// A read-only status line whose large font steps down as far as needed for the
// whole text to fit, so that a long status is never cut off in a narrow window.
class FittingLineEdit final : public QLineEdit {
public:
    explicit FittingLineEdit(QWidget* parent) : QLineEdit(parent)
    {
        connect(this, &QLineEdit::textChanged, this, [this] { fit(); });
    }
    void setLargestPixelSize(int px)
    {
        m_largest = px;
        fit();
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLineEdit::resizeEvent(event);
        fit();
    }

private:
    void fit()
    {
        QFont f = font();
        // The room the line edit gives its text: the contents less the frame and text margins.
        QStyleOptionFrame option;
        initStyleOption(&option);
        const QRect textRect = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
        const QMargins margins = textMargins();
        const int room = textRect.width() - margins.left() - margins.right() - 6;
        int px = m_largest;
        for (; px > kSmallest; --px) {
            f.setPixelSize(px);
            if (QFontMetrics(f).horizontalAdvance(text()) <= room)
                break;
        }
        f.setPixelSize(px);
        if (f != font())
            setFont(f);
        setCursorPosition(0);
    }

    static constexpr int kSmallest = 9;
    int m_largest = 20;
};

int FieldIndex(ProfileField f) { return static_cast<int>(f); }

}  // namespace

KvProg_4Wire::KvProg_4Wire(AppContext& context, QWidget* parent) : QWidget(parent), m_ctx(context)
{
    setObjectName(QStringLiteral("KvProg_4Wire"));
    buildUi();
    applyFonts();

    m_watchTimer = new QTimer(this);
    m_watchTimer->setSingleShot(true);
    connect(m_watchTimer, &QTimer::timeout, this, &KvProg_4Wire::onWatchTimer);
    m_pollTimer = new QTimer(this);
    m_pollTimer->setSingleShot(true);
    connect(m_pollTimer, &QTimer::timeout, this, &KvProg_4Wire::onPollTimer);
    m_currentTimer = new QTimer(this);
    m_currentTimer->setSingleShot(true);
    m_currentTimer->setInterval(kCurrentCommitMs);
    connect(m_currentTimer, &QTimer::timeout, this, &KvProg_4Wire::onCurrentTimer);
    for (int i = 0; i < 5; ++i) {
        auto* t = new QTimer(this);
        t->setSingleShot(true);
        t->setInterval(kProfileCommitMs);
        const auto field = static_cast<ProfileField>(i);
        connect(t, &QTimer::timeout, this, [this, field] { onProfileTimer(field); });
        m_profileTimers[static_cast<size_t>(i)] = t;
    }

    m_profile->addItems(ProfileNames());
    m_profile->addItem(ProfileName(profile::kNoProfile));  // "-"

    m_programmerAttached = m_ctx.link && m_ctx.link->IsConnected();
    showProgrammerState();
    m_watchTimer->start(kWatchIntervalMs);

    showDriverDisconnected();

    if (m_ctx.prompts && LoadCatalogue(CatalogueFamily::FourWire, &m_catalogue, *m_ctx.prompts)) {
        for (const DriverModel& m : m_catalogue)
            m_modelSelect->addItem(m.ModelName);
        if (!m_catalogue.empty()) {
            m_model = m_catalogue.front();
            m_modelSelect->setCurrentIndex(0);
        }
    }

    m_editBlock.PowerID = m_model.PowerID;
    m_editBlock.OutputCurrent = {m_model.MinOutputCurrent, m_model.MinOutputCurrent};
    m_editBlock.CurveSel = 0;
    m_editBlock.MaxDimmerThreshold = 870;
    m_editBlock.MinDimmerThreshold = 120;
    m_editBlock.DimField =
        WithDimToOff(WithMinOutputPercent(0, static_cast<unsigned>(std::max(0, MinOutputLow(m_model)))), true);
    m_editBlock.DriverOnThreshold = 80;
    m_editBlock.DriverOffThreshold = 70;

    showCurrentRange();
    refreshProfileDisplay();
    m_pollTimer->start(kPollIntervalMs);
    m_counter->setText(QStringLiteral("0"));
    m_lotStatus->clear();
    applyEnables();
}

KvProg_4Wire::~KvProg_4Wire()
{
    // Workers post to this page; let them finish (transactions end within their time-outs).
    m_stopping = true;
    joinWorker(m_pollThread);
    joinWorker(m_writeThread);
    joinWorker(m_transferThread);
}

void KvProg_4Wire::joinWorker(std::thread& t)
{
    if (t.joinable())
        t.join();
}

bool KvProg_4Wire::startWorker(std::thread& t, std::function<void()> work)
{
    joinWorker(t);
    try {
        t = std::thread(std::move(work));
    } catch (const std::system_error&) {
        return false;  // no thread to be had: the caller reports the work as not done
    }
    return true;
}

// ---------------------------------------------------------------- layout

void KvProg_4Wire::buildUi()
{
    auto caption = [this](const QString& text, const QString& name) {
        auto* l = new QLabel(text, this);
        l->setObjectName(name);
        m_captions.append(l);
        return l;
    };
    auto valueEdit = [this](const QString& name, bool readOnly) {
        auto* e = new QLineEdit(this);
        e->setObjectName(name);
        e->setReadOnly(readOnly);
        m_valueFields.append(e);
        return e;
    };

    // --- status ---
    auto* statusBox = new QGroupBox(QStringLiteral("Device Status"), this);
    statusBox->setObjectName(QStringLiteral("statusGroupBox"));
    auto* statusGrid = new QGridLayout(statusBox);
    m_programmerPicture = new QLabel(this);
    m_programmerPicture->setObjectName(QStringLiteral("programmerPictureLabel"));
    m_programmerPicture->setFixedSize(kPictureSize);
    m_programmerStatus = new QLineEdit(this);
    m_programmerStatus->setObjectName(QStringLiteral("programmerStatusLineEdit"));
    m_programmerStatus->setReadOnly(true);
    m_driverPicture = new QLabel(this);
    m_driverPicture->setObjectName(QStringLiteral("driverPictureLabel"));
    m_driverPicture->setFixedSize(kPictureSize);
    m_driverStatus = new QLineEdit(this);
    m_driverStatus->setObjectName(QStringLiteral("driverStatusLineEdit"));
    m_driverStatus->setReadOnly(true);
    m_programmerStatus->setMinimumWidth(160);
    m_driverStatus->setMinimumWidth(160);
    statusGrid->addWidget(m_programmerPicture, 0, 0);
    statusGrid->addWidget(m_programmerStatus, 0, 1);
    statusGrid->addWidget(m_driverPicture, 1, 0);
    statusGrid->addWidget(m_driverStatus, 1, 1);

    // --- driver information ---
    auto* infoBox = new QGroupBox(QStringLiteral("Driver Information"), this);
    infoBox->setObjectName(QStringLiteral("infoGroupBox"));
    auto* info = new QGridLayout(infoBox);
    int row = 0;
    auto infoRow = [&](const QString& text, const QString& labelName, const QString& editName, QLabel** labelOut) {
        QLabel* l = caption(text, labelName);
        QLineEdit* e = valueEdit(editName, true);
        e->setMinimumWidth(150);
        info->addWidget(l, row, 0);
        info->addWidget(e, row, 1);
        ++row;
        if (labelOut)
            *labelOut = l;
        return e;
    };
    m_modelName = infoRow(QStringLiteral("Model Name:"), QStringLiteral("modelNameLabel"),
                          QStringLiteral("modelNameLineEdit"), nullptr);
    m_uid = infoRow(QStringLiteral("UID:"), QStringLiteral("uidLabel"), QStringLiteral("uidLineEdit"), nullptr);
    m_operatingCurrent = infoRow(QStringLiteral("Operating Current:"), QStringLiteral("operatingCurrentLabel"),
                                 QStringLiteral("operatingCurrentLineEdit"), nullptr);
    m_maxOutputVoltage = infoRow(QStringLiteral("Max Output Voltage:"), QStringLiteral("maxOutputVoltageLabel"),
                                 QStringLiteral("maxOutputVoltageLineEdit"), nullptr);
    m_hardwareRevision = infoRow(QStringLiteral("Hardware Revision:"), QStringLiteral("hardwareRevisionLabel"),
                                 QStringLiteral("hardwareRevisionLineEdit"), nullptr);
    m_firmwareRevision = infoRow(QStringLiteral("Firmware Revision:"), QStringLiteral("firmwareRevisionLabel"),
                                 QStringLiteral("firmwareRevisionLineEdit"), nullptr);
    m_function = infoRow(QStringLiteral("0-10V Function:"), QStringLiteral("functionLabel"),
                         QStringLiteral("functionLineEdit"), nullptr);
    m_onTime = infoRow(QStringLiteral("On Time:"), QStringLiteral("onTimeLabel"), QStringLiteral("onTimeLineEdit"),
                       &m_onTimeLabel);
    m_startCounter = infoRow(QStringLiteral("Start Counter:"), QStringLiteral("startCounterLabel"),
                             QStringLiteral("startCounterLineEdit"), &m_startCounterLabel);
    m_temperatureEvent = infoRow(QStringLiteral("Temperature Event:"), QStringLiteral("temperatureEventLabel"),
                                 QStringLiteral("temperatureEventLineEdit"), &m_temperatureEventLabel);
    info->setRowStretch(row, 1);

    // --- settings ---
    auto* setBox = new QGroupBox(QStringLiteral("Driver Setting"), this);
    setBox->setObjectName(QStringLiteral("settingGroupBox"));
    auto* set = new QGridLayout(setBox);
    m_modelSelect = new QComboBox(this);
    m_modelSelect->setObjectName(QStringLiteral("modelSelectComboBox"));
    m_valueFields.append(m_modelSelect);
    set->addWidget(caption(QStringLiteral("Model Select"), QStringLiteral("modelSelectLabel")), 0, 0);
    set->addWidget(m_modelSelect, 0, 1, 1, 3);

    set->addWidget(caption(QStringLiteral("Operating Current"), QStringLiteral("currentLabel")), 1, 0);
    m_current = valueEdit(QStringLiteral("currentLineEdit"), false);
    set->addWidget(m_current, 1, 1, 1, 3);
    m_currentMin = new QLabel(this);
    m_currentMin->setObjectName(QStringLiteral("currentMinLabel"));
    m_currentMax = new QLabel(this);
    m_currentMax->setObjectName(QStringLiteral("currentMaxLabel"));
    m_currentMax->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_currentScroll = new QScrollBar(Qt::Horizontal, this);
    m_currentScroll->setObjectName(QStringLiteral("currentScrollBar"));
    m_currentScroll->setPageStep(10);
    set->addWidget(m_currentScroll, 2, 0, 1, 4);
    set->addWidget(m_currentMin, 3, 0);
    set->addWidget(m_currentMax, 3, 1, 1, 3);

    m_profile = new QComboBox(this);
    m_profile->setObjectName(QStringLiteral("profileComboBox"));
    m_valueFields.append(m_profile);
    for (QComboBox* combo : {m_modelSelect, m_profile}) {
        combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        combo->setMinimumContentsLength(16);
    }
    // The profile names are long: the list has the whole width under its caption.
    set->addWidget(caption(QStringLiteral("0-10V Dimmer Profile"), QStringLiteral("profileLabel")), 4, 0, 1, 4);
    set->addWidget(m_profile, 5, 0, 1, 4);

    int r = 6;
    auto thresholdRow = [&](const QString& text, const QString& base, QLineEdit** edit, SpinButton** spin,
                            QLabel** range, QLabel** captionOut) {
        QLabel* c = caption(text, base + QStringLiteral("Label"));
        *edit = valueEdit(base + QStringLiteral("LineEdit"), false);
        *spin = new SpinButton(this);
        (*spin)->setObjectName(base + QStringLiteral("SpinButton"));
        *range = new QLabel(this);
        (*range)->setObjectName(base + QStringLiteral("RangeLabel"));
        set->addWidget(c, r, 0);
        set->addWidget(*edit, r, 1);
        set->addWidget(*spin, r, 2);
        set->addWidget(*range, r, 3);
        ++r;
        if (captionOut)
            *captionOut = c;
    };
    thresholdRow(QStringLiteral("Max Dimmer Threshold:"), QStringLiteral("maxThreshold"), &m_maxThreshold, &m_maxSpin,
                 &m_maxRange, nullptr);
    thresholdRow(QStringLiteral("Min Dimmer Threshold:"), QStringLiteral("minThreshold"), &m_minThreshold, &m_minSpin,
                 &m_minRange, nullptr);
    thresholdRow(QStringLiteral("Driver Minimum Output:"), QStringLiteral("minOutput"), &m_minOutput, &m_minOutputSpin,
                 &m_minOutputRange, nullptr);
    set->addWidget(caption(QStringLiteral("Dim to Off:"), QStringLiteral("dimToOffLabel")), r, 0);
    m_dimToOff = valueEdit(QStringLiteral("dimToOffLineEdit"), true);
    m_dimToOffCheck = new QCheckBox(QStringLiteral("Enable"), this);
    m_dimToOffCheck->setObjectName(QStringLiteral("dimToOffCheckBox"));
    m_valueFields.append(m_dimToOffCheck);
    set->addWidget(m_dimToOff, r, 1);
    set->addWidget(m_dimToOffCheck, r, 1);
    ++r;
    thresholdRow(QStringLiteral("On Threshold:"), QStringLiteral("onThreshold"), &m_onThreshold, &m_onSpin, &m_onRange,
                 &m_onCaption);
    m_onThreshold->setReadOnly(true);
    thresholdRow(QStringLiteral("Off Threshold:"), QStringLiteral("offThreshold"), &m_offThreshold, &m_offSpin,
                 &m_offRange, &m_offCaption);
    set->setColumnStretch(1, 1);
    set->setRowStretch(r, 1);

    // --- lot programming ---
    auto* lotBox = new QGroupBox(QStringLiteral("Lot Programming"), this);
    lotBox->setObjectName(QStringLiteral("lotGroupBox"));
    auto* lot = new QGridLayout(lotBox);
    m_startLot = new QPushButton(QStringLiteral("Start Lot Programming"), this);
    m_startLot->setObjectName(QStringLiteral("startLotPushButton"));
    m_stopLot = new QPushButton(QStringLiteral("Stop Lot Programming"), this);
    m_stopLot->setObjectName(QStringLiteral("stopLotPushButton"));
    m_counter = new QLineEdit(this);
    m_counter->setObjectName(QStringLiteral("counterLineEdit"));
    m_counter->setReadOnly(true);
    m_counter->setAlignment(Qt::AlignCenter);
    m_counter->setMaximumWidth(90);
    m_lotStatus = new FittingLineEdit(this);
    m_lotStatus->setObjectName(QStringLiteral("lotStatusLineEdit"));
    m_lotStatus->setReadOnly(true);
    m_import = new QPushButton(QStringLiteral("Import Config File"), this);
    m_import->setObjectName(QStringLiteral("importConfigPushButton"));
    m_export = new QPushButton(QStringLiteral("Export Config File"), this);
    m_export->setObjectName(QStringLiteral("exportConfigPushButton"));
    m_addToDatabase = new QPushButton(QStringLiteral("Add config to database"), this);
    m_addToDatabase->setObjectName(QStringLiteral("addToDatabasePushButton"));
    // The lot status has a row of its own: its texts are the longest on the page.
    lot->addWidget(m_startLot, 0, 0);
    lot->addWidget(m_stopLot, 0, 1);
    lot->addWidget(m_counter, 0, 2);
    lot->addWidget(m_lotStatus, 1, 0, 1, 3);
    lot->addWidget(m_import, 2, 0);
    lot->addWidget(m_export, 2, 1);
    lot->addWidget(m_addToDatabase, 3, 0, 1, 2);

    // --- firmware update ---
    auto* fwBox = new QGroupBox(QStringLiteral("Firmware update"), this);
    fwBox->setObjectName(QStringLiteral("firmwareGroupBox"));
    auto* fw = new QGridLayout(fwBox);
    m_fwPath = new QLineEdit(this);
    m_fwPath->setObjectName(QStringLiteral("firmwareFileLineEdit"));
    m_fwPath->setPlaceholderText(QStringLiteral("Select firmware"));
    m_fwBrowse = new QToolButton(this);
    m_fwBrowse->setObjectName(QStringLiteral("firmwareBrowseToolButton"));
    m_fwBrowse->setText(QStringLiteral("..."));
    m_fwModel = new QLineEdit(this);
    m_fwModel->setObjectName(QStringLiteral("firmwareModelLineEdit"));
    m_fwModel->setReadOnly(true);
    m_fwVersionField = new QLineEdit(this);
    m_fwVersionField->setObjectName(QStringLiteral("firmwareVersionLineEdit"));
    m_fwVersionField->setReadOnly(true);
    m_fwProgress = new QProgressBar(this);
    m_fwProgress->setObjectName(QStringLiteral("firmwareProgressBar"));
    m_fwProgress->setRange(0, 100);
    m_fwProgress->setValue(0);
    m_startUpdate = new QPushButton(QStringLiteral("Start lot update"), this);
    m_startUpdate->setObjectName(QStringLiteral("startLotUpdatePushButton"));
    m_stopUpdate = new QPushButton(QStringLiteral("Stop lot update"), this);
    m_stopUpdate->setObjectName(QStringLiteral("stopLotUpdatePushButton"));
    fw->addWidget(caption(QStringLiteral("Select firmware"), QStringLiteral("firmwareFileLabel")), 0, 0);
    fw->addWidget(m_fwPath, 0, 1, 1, 2);
    fw->addWidget(m_fwBrowse, 0, 3);
    // The model field gets a row of its own: it also carries the longer refusal texts.
    fw->addWidget(caption(QStringLiteral("Model"), QStringLiteral("firmwareModelLabel")), 1, 0);
    fw->addWidget(m_fwModel, 1, 1, 1, 3);
    fw->addWidget(caption(QStringLiteral("Firmware"), QStringLiteral("firmwareVersionLabel")), 2, 0);
    fw->addWidget(m_fwVersionField, 2, 1, 1, 3);
    fw->addWidget(m_fwProgress, 3, 0, 1, 4);
    fw->addWidget(m_startUpdate, 4, 0, 1, 2);
    fw->addWidget(m_stopUpdate, 4, 2, 1, 2);

    m_chart = new DimmingCurveView(this);

    auto* left = new QVBoxLayout;
    left->addWidget(statusBox);
    left->addWidget(infoBox, 1);
    auto* middle = new QVBoxLayout;
    middle->addWidget(setBox, 1);
    middle->addWidget(lotBox);
    auto* right = new QVBoxLayout;
    right->addWidget(m_chart, 1);
    right->addWidget(fwBox);
    auto* top = new QHBoxLayout(this);
    top->addLayout(left, 0);
    top->addLayout(middle, 4);
    top->addLayout(right, 5);

    // --- signals ---
    connect(m_modelSelect, &QComboBox::activated, this, &KvProg_4Wire::onModelActivated);
    connect(m_profile, &QComboBox::activated, this, &KvProg_4Wire::onProfileActivated);
    connect(m_currentScroll, &QScrollBar::actionTriggered, this, &KvProg_4Wire::onCurrentScroll);
    connect(m_current, &QLineEdit::textEdited, this, &KvProg_4Wire::onCurrentEdited);
    const std::pair<QLineEdit*, ProfileField> edits[] = {{m_maxThreshold, ProfileField::MaxThreshold},
                                                         {m_minThreshold, ProfileField::MinThreshold},
                                                         {m_minOutput, ProfileField::MinOutput},
                                                         {m_onThreshold, ProfileField::OnThreshold},
                                                         {m_offThreshold, ProfileField::OffThreshold}};
    for (auto [edit, field] : edits)
        connect(edit, &QLineEdit::textEdited, this, [this, f = field] { onProfileEdited(f); });
    const std::pair<SpinButton*, ProfileField> spins[] = {{m_maxSpin, ProfileField::MaxThreshold},
                                                          {m_minSpin, ProfileField::MinThreshold},
                                                          {m_minOutputSpin, ProfileField::MinOutput},
                                                          {m_onSpin, ProfileField::OnThreshold},
                                                          {m_offSpin, ProfileField::OffThreshold}};
    for (auto [spin, field] : spins)
        connect(spin, &SpinButton::stepped, this, [this, f = field](bool down) { onSpin(f, down); });
    connect(m_dimToOffCheck, &QCheckBox::clicked, this, &KvProg_4Wire::onDimToOffToggled);
    connect(m_startLot, &QPushButton::clicked, this, &KvProg_4Wire::onStartLot);
    connect(m_stopLot, &QPushButton::clicked, this, &KvProg_4Wire::onStopLot);
    connect(m_import, &QPushButton::clicked, this, &KvProg_4Wire::onImport);
    connect(m_export, &QPushButton::clicked, this, &KvProg_4Wire::onExport);
    connect(m_addToDatabase, &QPushButton::clicked, this, &KvProg_4Wire::onAddToDatabase);
    // A path set by the browse button (or by the program) is checked at once; a path typed by hand is
    // checked when the typing is done, not at every keystroke.
    connect(m_fwPath, &QLineEdit::textChanged, this, [this](const QString& path) {
        if (!m_fwPath->isModified())
            onFirmwarePathChanged(path);
    });
    connect(m_fwPath, &QLineEdit::editingFinished, this, [this] {
        if (!m_fwPath->isModified())
            return;
        m_fwPath->setModified(false);
        onFirmwarePathChanged(m_fwPath->text());
    });
    connect(m_fwBrowse, &QToolButton::clicked, this, &KvProg_4Wire::onBrowseFirmware);
    connect(m_startUpdate, &QPushButton::clicked, this, &KvProg_4Wire::onStartUpdate);
    connect(m_stopUpdate, &QPushButton::clicked, this, &KvProg_4Wire::onStopUpdate);
}

void KvProg_4Wire::applyFonts()
{
    // Captions upright, values italic, both three quarters of a caption's height;
    // the counter and the lot status larger.
    const int captionHeight = std::max(16, m_modelSelect->sizeHint().height() - 6);
    const QFont captionFont = PageFont(false, captionHeight * 3 / 4);
    const QFont valueFont = PageFont(true, captionHeight * 3 / 4);
    for (QLabel* l : std::as_const(m_captions))
        l->setFont(captionFont);
    for (QWidget* w : std::as_const(m_valueFields))
        w->setFont(valueFont);
    const QFont lotFont = PageFont(true, kLotFontPixels);
    m_counter->setFont(lotFont);
    m_lotStatus->setFont(lotFont);
    m_lotStatus->setFixedHeight(m_lotStatus->sizeHint().height());  // steady while its font steps down
    static_cast<FittingLineEdit*>(m_lotStatus)->setLargestPixelSize(kLotFontPixels);
    // The information column is as wide as the longest profile name needs.
    int widest = 0;
    const QFontMetrics valueMetrics(valueFont);
    for (const QString& name : ProfileNames())
        widest = std::max(widest, valueMetrics.horizontalAdvance(name));
    m_function->setMinimumWidth(widest + 16);
    QStyleOptionComboBox comboOption;
    comboOption.initFrom(m_profile);
    const QSize comboSize = m_profile->style()->sizeFromContents(QStyle::CT_ComboBox, &comboOption,
                                                                 QSize(widest, valueMetrics.height()), m_profile);
    m_profile->setMinimumWidth(comboSize.width() + 8);
    m_programmerStatus->setFont(valueFont);
    m_driverStatus->setFont(valueFont);
    for (QWidget* w : std::as_const(m_valueFields))
        setStatusColour(w, kRed);
}

void KvProg_4Wire::setStatusColour(QWidget* w, const QColor& c)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Active, QPalette::Text, c);
    p.setColor(QPalette::Inactive, QPalette::Text, c);
    p.setColor(QPalette::Active, QPalette::WindowText, c);
    p.setColor(QPalette::Inactive, QPalette::WindowText, c);
    p.setColor(QPalette::Active, QPalette::ButtonText, c);
    p.setColor(QPalette::Inactive, QPalette::ButtonText, c);
    w->setPalette(p);
}

// ---------------------------------------------------------------- state display

void KvProg_4Wire::applyEnables()
{
    const bool busy = m_lotProgramming || m_lotUpdate;
    for (QWidget* w : {static_cast<QWidget*>(m_currentScroll), static_cast<QWidget*>(m_current),
                       static_cast<QWidget*>(m_profile),       static_cast<QWidget*>(m_maxThreshold),
                       static_cast<QWidget*>(m_minThreshold),  static_cast<QWidget*>(m_minOutput),
                       static_cast<QWidget*>(m_onThreshold),   static_cast<QWidget*>(m_offThreshold),
                       static_cast<QWidget*>(m_maxSpin),       static_cast<QWidget*>(m_minSpin),
                       static_cast<QWidget*>(m_minOutputSpin), static_cast<QWidget*>(m_onSpin),
                       static_cast<QWidget*>(m_offSpin),       static_cast<QWidget*>(m_dimToOffCheck),
                       static_cast<QWidget*>(m_dimToOff),      static_cast<QWidget*>(m_fwPath),
                       static_cast<QWidget*>(m_fwBrowse),      static_cast<QWidget*>(m_modelSelect),
                       static_cast<QWidget*>(m_import),        static_cast<QWidget*>(m_export),
                       static_cast<QWidget*>(m_addToDatabase)})
        w->setEnabled(!busy);
    m_startUpdate->setEnabled(m_fwPowerId != 0 && !busy && !m_ispRunning);
    m_stopUpdate->setEnabled(m_lotUpdate && !m_lotProgramming);
    m_startLot->setEnabled(!busy && !m_ispRunning);
    m_stopLot->setEnabled(m_lotProgramming);
}

void KvProg_4Wire::showLotStatus(const QString& text, int colour)
{
    m_lotColour = colour;
    m_lotStatus->setText(text);
    setStatusColour(m_lotStatus, LotColour(colour));
}

void KvProg_4Wire::showProgrammerState()
{
    m_programmerPicture->setPixmap(StatusPicturePixmap(
        m_programmerAttached ? StatusPicture::ProgrammerAttached : StatusPicture::ProgrammerDetached, kPictureSize));
    m_programmerStatus->setText(m_programmerAttached ? QStringLiteral("KvProg4W Attached")
                                                     : QStringLiteral("KvProg4W Detached"));
    setStatusColour(m_programmerStatus, m_programmerAttached ? kGreen : kRed);
}

void KvProg_4Wire::setInfoFieldsEmpty()
{
    m_modelName->setText(QStringLiteral("Searching for driver"));
    for (QLineEdit* e : {m_uid, m_operatingCurrent, m_maxOutputVoltage, m_hardwareRevision, m_firmwareRevision,
                         m_function, m_onTime, m_startCounter, m_temperatureEvent})
        e->setText(QStringLiteral("-"));
}

void KvProg_4Wire::showDriverDisconnected()
{
    m_driverConnected = false;
    setInfoFieldsEmpty();
    m_driverPicture->setPixmap(StatusPicturePixmap(StatusPicture::DriverDisconnected, kPictureSize));
    m_driverStatus->setText(QStringLiteral("Driver Disconnect"));
    setStatusColour(m_driverStatus, kRed);
}

// ---------------------------------------------------------------- timers and polls

void KvProg_4Wire::onWatchTimer()
{
    m_watchTimer->stop();
    const bool attached = m_ctx.link && m_ctx.link->IsConnected();
    if (attached != m_programmerAttached) {
        m_programmerAttached = attached;
        showProgrammerState();
        if (attached) {
            m_pollTimer->start(kPollIntervalMs);
        } else {
            m_pollTimer->stop();
            reportFailedWrite();
            if (m_driverConnected) {
                m_driverConnected = false;
                m_driverPicture->setPixmap(StatusPicturePixmap(StatusPicture::DriverDisconnected, kPictureSize));
                m_driverStatus->setText(QStringLiteral("Driver Disconnect"));
                setStatusColour(m_driverStatus, kRed);
            }
        }
    }
    m_watchTimer->start(kWatchIntervalMs);
}

void KvProg_4Wire::onPollTimer()
{
    m_pollTimer->stop();
    if (!m_ctx.link || !m_ctx.link->IsConnected()) {
        reportFailedWrite();
        return;  // the attach watch restarts the poll
    }
    if (m_lotProgramming) {
        if (m_lotState == LotState::WaitDriver || m_lotState == LotState::Done)
            startPoll();
        else
            reportFailedWrite();
    }
    if (m_lotUpdate) {
        if (m_updateState == UpdateState::Transferring)
            m_lotStatus->setText(QStringLiteral("ISP Programming..."));
        else
            startPoll();
    }
    if (!m_lotProgramming && !m_lotUpdate)
        startPoll();
    m_pollTimer->start(kPollIntervalMs);
}

void KvProg_4Wire::reportFailedWrite()
{
    // A write that did not succeed within its attempts leaves the run in Programming.
    if (!m_lotProgramming || m_lotState != LotState::Programming || m_writeRunning.load())
        return;
    m_lotState = LotState::WaitDriver;
    showLotStatus(QStringLiteral("Program Failure"), 1);
}

void KvProg_4Wire::startPoll()
{
    CHidLink* link = m_ctx.link;
    if (!link || m_pollRunning.load())
        return;
    m_pollRunning = true;
    const bool started = startWorker(m_pollThread, [this, link] {
        std::array<uint8_t, DriverParamBlock::kSize4w> buffer{};
        uint8_t count = DriverParamBlock::kSize4w;
        int result = ReadDriverBlock(*link, buffer.data(), 0, count);
        // A short block is no block.
        if (result == kDataOk && count != DriverParamBlock::kSize4w)
            result = kDataNoValidReply;
        if (result != kDataCouldNotStart && !m_stopping.load()) {
            // The page marks the poll finished when it handles the result, so no
            // second poll starts while a result is still on its way.
            QByteArray bytes(reinterpret_cast<const char*>(buffer.data()), DriverParamBlock::kSize4w);
            QMetaObject::invokeMethod(
                this, [this, result, bytes] { onPollResult(result, bytes); }, Qt::QueuedConnection);
        } else {
            m_pollRunning = false;
        }
    });
    if (!started)
        m_pollRunning = false;
}

void KvProg_4Wire::onPollResult(int result, QByteArray bytes)
{
    m_pollRunning = false;
    if (result != kDataOk) {
        if (m_driverConnected) {
            showDriverDisconnected();
            m_ctx.eventLog->logEvent(QStringLiteral("Driver Disconnect"));
            applyEnables();
        }
        if (m_lotProgramming)
            lotStep(false);
        if (m_lotUpdate)
            updateStep(false);
        return;
    }
    m_readBlock = DriverParamBlock::fromBytes(bytes);
    DriverModel driverModel;
    if (!FindModel(m_catalogue, m_readBlock.PowerID, &driverModel)) {
        m_ctx.eventLog->logEvent(
            QStringLiteral("PowerID:%1 is not valid, please check the driver.").arg(m_readBlock.PowerID));
        return;
    }
    if (!m_driverConnected) {
        m_driverConnected = true;
        m_driverPicture->setPixmap(StatusPicturePixmap(StatusPicture::DriverConnected, kPictureSize));
        m_driverStatus->setText(QStringLiteral("Driver Connect"));
        setStatusColour(m_driverStatus, kGreen);
        showBlock(true);
        m_ctx.eventLog->logEvent(m_modelName->text() + QStringLiteral("(UID:0x") + m_uid->text() + QStringLiteral(")")
                                 + QStringLiteral(" Driver Connect"));
        applyEnables();
    } else {
        showBlock(false);
    }
    if (m_lotProgramming && m_lotState == LotState::WaitDriver)
        lotStep(true);
    if (m_lotUpdate)
        updateStep(true);
}

void KvProg_4Wire::showBlock(bool firstConnect)
{
    if (m_readBlock.CurveSel > profile::kNoProfile)
        m_readBlock.CurveSel = profile::kNoProfile;
    const QByteArray bytes = m_readBlock.toByteArray(DriverParamBlock::kSize4w);
    if (!firstConnect && m_lastPollBlock && *m_lastPollBlock == bytes)
        return;

    DriverModel driverModel;
    int index = 0;
    FindModel(m_catalogue, m_readBlock.PowerID, &driverModel, &index);
    const bool takeOver = firstConnect && !m_lotProgramming && !m_lotUpdate;
    if (takeOver) {
        m_modelSelect->setCurrentIndex(index);
        m_model = driverModel;
    }

    const unsigned current = m_readBlock.OutputCurrent[0];
    m_modelName->setText(driverModel.ModelName);
    m_uid->setText(FormatUid(m_readBlock.UID));
    m_maxOutputVoltage->setText(QStringLiteral("%1V").arg(driverModel.MaxOutVoltage));
    m_operatingCurrent->setText(takeOver ? FormatCurrentWithLimit(current, driverModel) : Milliamps(current));
    m_firmwareRevision->setText(FormatVersion(m_readBlock.FirmwareVersion));
    m_hardwareRevision->setText(FormatVersion(m_readBlock.HardwareVersion));
    m_function->setText(ProfileName(m_readBlock.CurveSel));

    m_onTimeLabel->setVisible(driverModel.ShowOnTime != 0);
    m_onTime->setVisible(driverModel.ShowOnTime != 0);
    m_onTime->setText(QString::asprintf("%.1f Hour", m_readBlock.OnTime / 3600.0));
    m_startCounterLabel->setVisible(driverModel.ShowStartCounter != 0);
    m_startCounter->setVisible(driverModel.ShowStartCounter != 0);
    m_startCounter->setText(QString::number(m_readBlock.StartCounter));
    m_temperatureEventLabel->setVisible(driverModel.ShowTemperatureEvent != 0);
    m_temperatureEvent->setVisible(driverModel.ShowTemperatureEvent != 0);
    m_temperatureEvent->setText(QString::number(m_readBlock.TemperatureEvents));

    if (takeOver) {
        m_editBlock.PowerID = m_readBlock.PowerID;
        m_editBlock.CurveSel = m_readBlock.CurveSel;
        m_editBlock.MaxDimmerThreshold = m_readBlock.MaxDimmerThreshold;
        m_editBlock.MinDimmerThreshold = m_readBlock.MinDimmerThreshold;
        m_editBlock.DimField = m_readBlock.DimField;
        m_editBlock.DriverOnThreshold = m_readBlock.DriverOnThreshold;
        m_editBlock.DriverOffThreshold = m_readBlock.DriverOffThreshold;
        m_editBlock.OutputCurrent = {m_readBlock.OutputCurrent[0], m_readBlock.OutputCurrent[0]};
        m_currentMin->setText(Milliamps(m_model.MinOutputCurrent));
        m_currentMax->setText(Milliamps(m_model.MaxOutputCurrent));
        m_currentScroll->setRange(m_model.MinOutputCurrent, m_model.MaxOutputCurrent);
        m_currentScroll->setValue(static_cast<int>(current));
        m_current->setText(FormatCurrentWithLimit(current, m_model));
        const QString warning = MinOutputWarning(m_readBlock, m_model);
        if (!warning.isEmpty())
            m_ctx.eventLog->logEvent(QStringLiteral("Err:") + warning);
        refreshProfileDisplay();
    }
    m_lastPollBlock = bytes;
    applyEnables();
}

// ---------------------------------------------------------------- lot programming

void KvProg_4Wire::onStartLot()
{
    m_lotProgramming = true;
    m_programCounter = 0;
    m_counter->setText(QStringLiteral("0"));
    showLotStatus(QStringLiteral("Wait Driver Connect"), 0);
    m_lotState = LotState::WaitDriver;
    applyEnables();
    m_ctx.eventLog->logEvent(m_model.ModelName + QStringLiteral(" Start Lot Programing!"));
    AppendLotRecord(ProgrammerFamily::FourWire, LotRecorder::Programming, m_model.ModelName, LotProgrammingHeader(),
                    false, *m_ctx.prompts, *m_ctx.clock);
}

void KvProg_4Wire::onStopLot()
{
    m_lotProgramming = false;
    showLotStatus(QStringLiteral("Batch Program Stopped"), 1);
    m_ctx.eventLog->logEvent(QStringLiteral("Stop Lot Programing!"));
    applyEnables();
}

void KvProg_4Wire::lotStep(bool driverPresent)
{
    if (!m_lotProgramming)
        return;
    if (!driverPresent) {
        if (m_lotState == LotState::Done) {
            m_lotState = LotState::WaitDriver;
            showLotStatus(QStringLiteral("Wait Driver Connect"), 0);
        }
        return;
    }
    if (m_lotState != LotState::WaitDriver)
        return;
    if (m_editBlock.PowerID != m_readBlock.PowerID) {
        m_ctx.sounds->play(SoundKind::Error);
        showLotStatus(QStringLiteral("Driver model mismatch!"), 1);
        m_lotState = LotState::Done;
    } else if (SameSettings4w(m_readBlock, m_editBlock)) {
        m_ctx.sounds->play(SoundKind::Error);
        showLotStatus(QStringLiteral("Duplicate configuration!"), 1);
        m_lotState = LotState::Done;
    } else {
        m_lotState = LotState::Programming;
        showLotStatus(QStringLiteral("Start Programming"), 0);
        startSettingsWrite();
    }
}

void KvProg_4Wire::startSettingsWrite()
{
    CHidLink* link = m_ctx.link;
    if (!link || m_writeRunning.load())
        return;
    m_writeRunning = true;
    const QByteArray settings = SettingsBytes4w(m_editBlock);
    EventLog* log = m_ctx.eventLog;
    const bool started = startWorker(m_writeThread, [this, link, settings, log] {
        bool done = false;
        for (int attempt = 0; attempt < kBlockWriteAttempts && !done && !m_stopping.load(); ++attempt) {
            uint8_t count = static_cast<uint8_t>(settings.size());
            const int result = WriteDriverBlock(*link, reinterpret_cast<const uint8_t*>(settings.constData()),
                                                DriverParamBlock::kSettingsOffset, count);
            done = BlockWriteDone(result == kDataOk, count, static_cast<int>(settings.size()));
            log->logEvent(done ? QStringLiteral("Set SFR Success!") : QStringLiteral("Set SFR Failure!"));
        }
        if (!m_stopping.load())
            QMetaObject::invokeMethod(
                this, [this, done] { onSettingsWritten(done); }, Qt::QueuedConnection);
    });
    if (!started)
        m_writeRunning = false;  // still Programming: the next tick reports the failure
}

void KvProg_4Wire::onSettingsWritten(bool ok)
{
    m_writeRunning = false;
    joinWorker(m_writeThread);
    if (!ok) {
        // Still Programming: the next poll tick reports the failure. Without the
        // programmer there is no next tick, so say it now.
        if (!m_ctx.link || !m_ctx.link->IsConnected())
            reportFailedWrite();
        return;
    }
    m_ctx.sounds->play(SoundKind::Success);
    showLotStatus(QStringLiteral("Program Success And Remove"), 1);
    m_lotState = LotState::Done;
    ++m_programCounter;
    m_counter->setText(QString::number(m_programCounter));
    AppendLotRecord(ProgrammerFamily::FourWire, LotRecorder::Programming, m_model.ModelName,
                    LotProgrammingRow(m_programCounter, m_modelName->text(), m_readBlock, m_editBlock), true,
                    *m_ctx.prompts, *m_ctx.clock);
}

// ---------------------------------------------------------------- model and current

void KvProg_4Wire::showCurrentRange()
{
    m_currentMin->setText(QStringLiteral("Min:%1mA").arg(m_model.MinOutputCurrent));
    m_currentMax->setText(QStringLiteral("Max:%1mA").arg(m_model.MaxOutputCurrent));
    m_currentScroll->setRange(m_model.MinOutputCurrent, m_model.MaxOutputCurrent);
    m_currentScroll->setValue(m_editBlock.OutputCurrent[0]);
    m_current->setText(Milliamps(m_editBlock.OutputCurrent[0]));
}

void KvProg_4Wire::onModelActivated(int row)
{
    if (row < 0 || row >= static_cast<int>(m_catalogue.size()))
        return;
    m_model = m_catalogue[static_cast<size_t>(row)];
    if (m_model.PowerID == m_editBlock.PowerID)
        return;
    m_editBlock.PowerID = m_model.PowerID;
    ApplyModelLimits(m_editBlock, m_model);
    showCurrentRange();
    refreshProfileDisplay();
}

void KvProg_4Wire::onCurrentScroll(int action)
{
    CurrentScroll kind = CurrentScroll::EndScroll;
    switch (action) {
    case QAbstractSlider::SliderSingleStepSub:
        kind = CurrentScroll::LineLeft;
        break;
    case QAbstractSlider::SliderSingleStepAdd:
        kind = CurrentScroll::LineRight;
        break;
    case QAbstractSlider::SliderPageStepSub:
        kind = CurrentScroll::PageLeft;
        break;
    case QAbstractSlider::SliderPageStepAdd:
        kind = CurrentScroll::PageRight;
        break;
    case QAbstractSlider::SliderToMinimum:
        kind = CurrentScroll::LeftEnd;
        break;
    case QAbstractSlider::SliderToMaximum:
        kind = CurrentScroll::RightEnd;
        break;
    case QAbstractSlider::SliderMove:
        kind = CurrentScroll::Position;
        break;
    default:
        return;
    }
    const int value = ScrollCurrent(kind, m_editBlock.OutputCurrent[0], m_model.MinOutputCurrent,
                                    m_model.MaxOutputCurrent, m_currentScroll->sliderPosition());
    const auto v = static_cast<uint16_t>(std::clamp(value, 0, 0xFFFF));
    m_editBlock.OutputCurrent = {v, v};
    m_currentScroll->setSliderPosition(v);
    m_current->setText(Milliamps(v));
}

void KvProg_4Wire::onCurrentEdited() { m_currentTimer->start(); }

void KvProg_4Wire::onCurrentTimer()
{
    const QString typed = m_current->text();
    const CurrentTextResult r = ParseCurrentText(typed, m_model);
    if (r.status == CurrentTextStatus::Ok) {
        m_editBlock.OutputCurrent = {static_cast<uint16_t>(r.value), static_cast<uint16_t>(r.value)};
    } else {
        QString shown = typed.trimmed();
        if (shown.endsWith(QStringLiteral("mA")))
            shown.chop(2);
        m_ctx.prompts->message(CurrentTextMessage(r, shown, m_model), QString(), MsgIcon::Error);
    }
    m_currentScroll->setValue(m_editBlock.OutputCurrent[0]);
    m_current->setText(Milliamps(m_editBlock.OutputCurrent[0]));
}

// ---------------------------------------------------------------- profile editor

QLineEdit* KvProg_4Wire::profileEdit(ProfileField field) const
{
    switch (field) {
    case ProfileField::MaxThreshold:
        return m_maxThreshold;
    case ProfileField::MinThreshold:
        return m_minThreshold;
    case ProfileField::MinOutput:
        return m_minOutput;
    case ProfileField::OnThreshold:
        return m_onThreshold;
    case ProfileField::OffThreshold:
        return m_offThreshold;
    }
    return m_maxThreshold;
}

QTimer* KvProg_4Wire::profileTimer(ProfileField field) const
{
    return m_profileTimers[static_cast<size_t>(FieldIndex(field))];
}

void KvProg_4Wire::showProfileValues()
{
    // Rewriting the edits commits them: whatever a driver or a file brought in is
    // brought into the fields' ranges before it is shown, drawn or written.
    DriverModel model;
    if (FindModel(m_catalogue, m_editBlock.PowerID, &model))
        CommitShownProfileValues(m_editBlock, model);
    m_maxThreshold->setText(FormatVolts(m_editBlock.MaxDimmerThreshold));
    m_minThreshold->setText(FormatVolts(m_editBlock.MinDimmerThreshold));
    m_minOutput->setText(FormatPercent(MinOutputPercent(m_editBlock.DimField)));
    m_onThreshold->setText(FormatVolts(m_editBlock.DriverOnThreshold));
    m_offThreshold->setText(FormatVolts(m_editBlock.DriverOffThreshold));
}

void KvProg_4Wire::refreshProfileDisplay()
{
    DriverModel model;
    if (!FindModel(m_catalogue, m_editBlock.PowerID, &model))
        return;
    SyncProfilePresets(m_presets, m_editBlock, model);
    showProfileValues();

    const bool user = m_editBlock.CurveSel == profile::kUserDefined;
    for (QLineEdit* e : {m_maxThreshold, m_minThreshold, m_minOutput})
        e->setReadOnly(!user);
    for (QWidget* w : {static_cast<QWidget*>(m_maxSpin), static_cast<QWidget*>(m_minSpin),
                       static_cast<QWidget*>(m_minOutputSpin), static_cast<QWidget*>(m_maxRange),
                       static_cast<QWidget*>(m_minRange), static_cast<QWidget*>(m_minOutputRange)})
        w->setVisible(user);
    m_maxRange->setText(QStringLiteral("(8.00-8.90)"));
    m_minRange->setText(QStringLiteral("(1.00-1.50)"));
    m_minOutputRange->setText(
        QString::asprintf("(%0.1f-%0.1f)", double(model.MinPercentMinLimit), double(model.MinPercentMaxLimit)));

    const bool dimToOff = DimToOff(m_editBlock.DimField);
    const QString dimText = dimToOff ? QStringLiteral("Enable") : QStringLiteral("Disable");
    m_dimToOffCheck->setVisible(user);
    m_dimToOffCheck->setChecked(dimToOff);
    m_dimToOffCheck->setText(dimText);
    m_dimToOff->setVisible(!user);
    m_dimToOff->setText(dimText);

    m_onCaption->setVisible(dimToOff);
    m_onThreshold->setVisible(dimToOff);
    for (QWidget* w :
         {static_cast<QWidget*>(m_onSpin), static_cast<QWidget*>(m_onRange), static_cast<QWidget*>(m_offCaption),
          static_cast<QWidget*>(m_offThreshold), static_cast<QWidget*>(m_offSpin), static_cast<QWidget*>(m_offRange)})
        w->setVisible(false);

    m_chart->drawCurve(m_editBlock);
    m_profile->setCurrentIndex(std::min<int>(m_editBlock.CurveSel, profile::kNoProfile));
}

void KvProg_4Wire::onProfileActivated(int row)
{
    DriverModel model;
    if (!FindModel(m_catalogue, m_editBlock.PowerID, &model))
        return;
    SelectProfileRow(m_editBlock, row, model);
    refreshProfileDisplay();
}

void KvProg_4Wire::onProfileEdited(ProfileField field)
{
    QTimer* timer = profileTimer(field);
    timer->stop();
    QLineEdit* edit = profileEdit(field);
    const bool percent = field == ProfileField::MinOutput;
    const QString text = StripSuffix(edit->text(), percent ? QStringLiteral("%") : QStringLiteral("V"));
    const bool complete = percent ? IsCompletePercentText(text) : IsCompleteVoltageText(text);
    if (!complete) {
        timer->start();
        return;
    }
    DriverModel model;
    FindModel(m_catalogue, m_editBlock.PowerID, &model);
    if (CommitProfileText(m_editBlock, field, text, model)) {
        showProfileValues();
        m_chart->drawCurve(m_editBlock);
    }
}

void KvProg_4Wire::onProfileTimer(ProfileField field)
{
    if (field != ProfileField::OnThreshold && field != ProfileField::OffThreshold) {
        DriverModel model;
        FindModel(m_catalogue, m_editBlock.PowerID, &model);
        CommitProfileText(m_editBlock, field, profileEdit(field)->text(), model);
        m_chart->drawCurve(m_editBlock);
    }
    showProfileValues();  // an unusable text gives way to the last good value
}

void KvProg_4Wire::onSpin(ProfileField field, bool down)
{
    const SpinButton* spins[] = {m_maxSpin, m_minSpin, m_minOutputSpin, m_onSpin, m_offSpin};
    if (spins[FieldIndex(field)]->isHidden())
        return;
    DriverModel model;
    FindModel(m_catalogue, m_editBlock.PowerID, &model);
    StepProfileField(m_editBlock, field, down, model);
    showProfileValues();
    m_chart->drawCurve(m_editBlock);
}

void KvProg_4Wire::onDimToOffToggled(bool checked)
{
    m_editBlock.DimField = WithDimToOff(m_editBlock.DimField, checked);
    refreshProfileDisplay();
}

// ---------------------------------------------------------------- files and database

void KvProg_4Wire::onImport()
{
    DriverModel model;
    DriverParamBlock block = m_editBlock;
    if (!ImportConfigFile4w(*m_ctx.prompts, &model, &block))
        return;
    m_model = model;
    m_editBlock = block;
    int index = 0;
    if (FindModel(m_catalogue, model.PowerID, &index))
        m_modelSelect->setCurrentIndex(index);
    showCurrentRange();
    refreshProfileDisplay();
}

void KvProg_4Wire::onExport() { WriteConfigFile4w(m_model, m_editBlock, *m_ctx.prompts, *m_ctx.clock); }

void KvProg_4Wire::onAddToDatabase()
{
    KvProg_ImportDatabase dialog(m_ctx, this);
    dialog.setConfig(m_model, m_editBlock);
    dialog.exec();
}

// ---------------------------------------------------------------- firmware lot update

void KvProg_4Wire::showFirmwareRefused(const QString& modelText, const QString& message)
{
    if (!message.isEmpty())
        m_ctx.prompts->message(message);
    m_fwModel->setText(modelText);
    m_fwVersionField->clear();
    applyEnables();
}

void KvProg_4Wire::onFirmwarePathChanged(const QString& path)
{
    m_fwPowerId = 0;
    m_fwVersion = 0;
    m_fwImage.clear();
    if (path.size() < 4 || !path.endsWith(QStringLiteral(".bin"), Qt::CaseSensitive)) {
        showFirmwareRefused(QStringLiteral("Firmware File Error"), QStringLiteral("Please Select Right Firmware"));
        return;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        showFirmwareRefused(QStringLiteral("Firmware File Error"), QString());
        return;
    }
    // Read one byte beyond the limit: enough to tell an oversized file without reading it all.
    const QByteArray image = file.read(static_cast<qint64>(FirmwareImageHeader::kMaxImageSize) + 1);
    if (image.size() > static_cast<qsizetype>(FirmwareImageHeader::kMaxImageSize) || file.bytesAvailable() > 0) {
        showFirmwareRefused(QStringLiteral("Size out of range"), QStringLiteral("Size out of range"));
        return;
    }
    const auto header =
        FindFirmwareImageHeader(reinterpret_cast<const uint8_t*>(image.constData()), static_cast<size_t>(image.size()));
    if (!header) {
        showFirmwareRefused(QStringLiteral("FirmwareFile Invalid"), QString());
        return;
    }
    m_fwPowerId = header->powerId;
    m_fwVersion = header->version;
    m_fwImage = image;
    DriverModel model;
    if (LookupModelInFile(header->powerId, &model, *m_ctx.prompts)) {
        m_fwModel->setText(model.ModelName);
        m_ctx.eventLog->logEvent(QStringLiteral("ISP Firmware is Selected"));
    } else {
        m_fwModel->setText(QStringLiteral("Unknow Driver Model"));
    }
    m_fwVersionField->setText(FormatVersion(header->version));
    applyEnables();
}

void KvProg_4Wire::onBrowseFirmware()
{
    FileDialogSpec params;
    params.title = QStringLiteral("Select firmware");
    params.filters = {{QStringLiteral("Firmware(*.bin)"), QStringLiteral("*.bin")}};
    if (const auto path = m_ctx.prompts->openFile(params))
        m_fwPath->setText(*path);
}

void KvProg_4Wire::onStartUpdate()
{
    m_lotUpdate = true;
    m_programCounter = 0;
    m_counter->setText(QStringLiteral("0"));
    m_updateState = UpdateState::WaitDriver;
    showLotStatus(QStringLiteral("Wait Driver Connect"), 0);
    AppendLotRecord(ProgrammerFamily::FourWire, LotRecorder::Isp, m_fwModel->text(), LotIspHeader(), false,
                    *m_ctx.prompts, *m_ctx.clock);
    m_ctx.eventLog->logEvent(m_fwModel->text() + QStringLiteral(" Start Lot Update!"));
    applyEnables();
}

void KvProg_4Wire::onStopUpdate()
{
    // A transfer already running goes on; its result is still handled.
    m_lotUpdate = false;
    showLotStatus(QStringLiteral("Batch ISP Stopped"), 1);
    m_ctx.eventLog->logEvent(QStringLiteral("Stop Lot Update!"));
    applyEnables();
}

void KvProg_4Wire::updateStep(bool driverPresent)
{
    if (!m_lotUpdate)
        return;
    if (!driverPresent) {
        if (m_updateState == UpdateState::Done) {
            m_updateState = UpdateState::WaitDriver;
            showLotStatus(QStringLiteral("Wait Driver Connect"), 0);
        }
        return;
    }
    if (m_updateState != UpdateState::WaitDriver)
        return;
    if (m_fwPowerId != m_readBlock.PowerID) {
        showLotStatus(QStringLiteral("Driver model mismatch!"), 1);
        m_updateState = UpdateState::Done;
    } else if (m_fwVersion == m_readBlock.FirmwareVersion) {
        showLotStatus(QStringLiteral("Driver Firmware Hasbeen updated And Next!"), 1);
        m_updateState = UpdateState::Done;
    } else {
        m_updateState = UpdateState::Transferring;
        showLotStatus(QStringLiteral("Start Programming"), 0);
        m_ctx.eventLog->logEvent(QStringLiteral("Start Driver Firmware Update"));
        startTransfer();
    }
    applyEnables();
}

void KvProg_4Wire::startTransfer()
{
    CHidLink* link = m_ctx.link;
    if (!link || m_ispRunning)
        return;
    m_ispRunning = true;
    const QByteArray image = m_fwImage;
    const uint16_t kind = m_fwPowerId;
    const bool started = startWorker(m_transferThread, [this, link, image, kind] {
        auto post = [this](std::function<void()> fn) {
            if (!m_stopping.load())
                QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
        };
        post([this] { onTransferProgress(0); });
        const FirmwareTransferResult result = TransferFirmwareImage(
            image, DriverFirmwareFamily(*link, kind),
            [&post, this](int percent) {
                // The final 100 comes with the result.
                if (percent < 100)
                    post([this, percent] { onTransferProgress(percent); });
            },
            &m_stopping);
        if (result.ok) {
            // The driver restarts into its new firmware before it answers again.
            for (int i = 0; i < 100 && !m_stopping.load(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        const bool ok = result.ok;
        post([this, ok] { onTransferResult(ok); });
    });
    if (!started)
        onTransferResult(false);
}

void KvProg_4Wire::onTransferProgress(int percent) { m_fwProgress->setValue(percent); }

void KvProg_4Wire::onTransferResult(bool ok)
{
    if (ok) {
        m_fwProgress->setValue(100);
        m_ctx.eventLog->logEvent(QStringLiteral("Firmware Update Success"));
        ++m_programCounter;
        m_counter->setText(QString::number(m_programCounter));
        showLotStatus(QStringLiteral("Firmware Update Success And Next!"), 1);
        AppendLotRecord(
            ProgrammerFamily::FourWire, LotRecorder::Isp, m_fwModel->text(),
            LotIspRow(m_programCounter, m_modelName->text(), m_readBlock, m_readBlock.FirmwareVersion, m_fwVersion),
            true, *m_ctx.prompts, *m_ctx.clock);
    } else {
        m_ctx.eventLog->logEvent(QStringLiteral("Firmware Update Failure"));
        showLotStatus(QStringLiteral("Firmware Update Failure And ReLink!"), 1);
    }
    m_updateState = UpdateState::Done;
    m_fwProgress->setValue(0);
    m_ispRunning = false;
    joinWorker(m_transferThread);
    applyEnables();
}
