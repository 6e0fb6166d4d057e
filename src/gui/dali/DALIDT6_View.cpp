/*
 * Configures the generic DALI device page for a DT6 record: the base gets the record size, the
 * power-on, failure, fast-fade and curve offsets and the default bytes, and this class adds typed
 * scene levels and two power rows, redraws them after the base's own fields, and makes both rows
 * follow when the power levels are pulled down.
 */
#include "gui/dali/DALIDT6_View.h"

#include "core/dali/DaliRecords.h"

namespace {

constexpr int kPowerOn = Dali::Dt6Field::PowerOnLevel;
constexpr int kFailure = Dali::Dt6Field::FailureLevel;
constexpr int kScenes = Dali::Dt6Field::SceneLevels;
constexpr int kFastFade = Dali::Dt6Field::FastFade;
constexpr int kCurve = Dali::Dt6Field::Curve;

std::vector<uint8_t> Defaults()
{
    // Copies the default record into a vector that the base constructor takes as the initial
    // bytes.
    const Dt6Record r = DefaultDt6Record();
    return {r.begin(), r.end()};
}

}  // namespace

DALIDT6_View::DALIDT6_View(AppContext& context, QWidget* parent)
    : DaliDeviceView(context, RecordLayout{kDt6RecordBytes, kPowerOn, kFailure, kFastFade, kCurve}, Defaults(), parent)
{
    setObjectName(QStringLiteral("DALIDT6_View"));
    // Only the transfer buttons wait for a transfer; the commands stay available.
    buildPage(Options{true, false});
    buildTypedScenes(m_scenes, kScenes);
    m_powerOn = addPowerRow(QStringLiteral("上电亮度"), QStringLiteral("powerOn"), kPowerOn, 0);
    m_failure = addPowerRow(QStringLiteral("错误亮度"), QStringLiteral("failure"), kFailure, 0);
    drawRecord();
}

void DALIDT6_View::drawRecord()
{
    DaliDeviceView::drawRecord();
    drawTypedScenes(m_scenes);
    drawPowerRow(m_powerOn);
    drawPowerRow(m_failure);
}

void DALIDT6_View::powerLevelsPulledDown()
{
    followPowerRow(m_powerOn);
    followPowerRow(m_failure);
}
