#include "support/gui/SessionFixture.h"

#include "core/data/ModuleDirectory.h"
#include "core/data/TextCodec.h"
#include "gui/app/COutputWnd.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTest>

#include <algorithm>

SessionFixture::SessionFixture(const QString& dataRoot, const Prepare& prepare)
    : settings(dataRoot + QStringLiteral("/s.ini")), clock(QDateTime(QDate(2026, 3, 7), QTime(8, 1, 2, 30)))
{
    SetModuleDirectory(dataRoot);
    sim.setReplyLatency(std::chrono::microseconds(200));
    if (prepare)
        prepare(*this);
    app = std::make_unique<CLumideskApp>(FrameServices{&settings, framePrompts ? framePrompts : &prompts, &clock,
                                                       &sounds, &sim, &sim, daliBus ? daliBus : &dali});
    frame = app->initInstance(false);
}

SessionFixture::~SessionFixture() { app.reset(); }

QStringList SessionFixture::events() const { return frame->outputWnd()->lines(COutputWnd::EventTab); }

bool SessionFixture::eventsContain(const QString& text) const
{
    const QStringList lines = events();
    return std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.endsWith(text); });
}

bool WaitFor(const std::function<bool()>& done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(5);
    }
    return true;
}

QStringList CsvLines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return FromGbk(f.readAll()).split(QStringLiteral("\r\n"));
}
