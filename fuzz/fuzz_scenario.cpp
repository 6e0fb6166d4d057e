// Feeds arbitrary text to the scenario parser: a scenario is a file a person
// writes, so any bytes must give steps or a line-numbered error, never a crash.
#include "core/sim/Scenario.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const ScenarioParseResult result = ParseScenario(text);
    // A failure always names its line and keeps no steps; success has no error text.
    if (result.ok != result.error.isEmpty())
        __builtin_trap();
    if (!result.ok && (result.errorLine <= 0 || !result.script.steps.empty()))
        __builtin_trap();
    using Kind = ScenarioStep::Kind;
    for (const ScenarioStep& step : result.script.steps) {
        if (step.line <= 0)
            __builtin_trap();
        // The steps that read the window always name a widget or a file.
        if ((step.kind == Kind::Expect || step.kind == Kind::ExpectEnabled) && step.widget.isEmpty())
            __builtin_trap();
        if (step.kind == Kind::SaveTexts && step.path.isEmpty())
            __builtin_trap();
    }
    return 0;
}
