#include "cli/Cli.h"
#include "core/app/BuildInfo.h"

#include <QCoreApplication>

#include <unistd.h>
#include <atomic>
#include <csignal>
#include <cstdio>

namespace {

std::atomic<bool> g_interrupt{false};

extern "C" void OnSignal(int) { g_interrupt.store(true); }

}  // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Velantis Tool"));
    QCoreApplication::setOrganizationName(QStringLiteral("Korvani_USBConfigure"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VT_VERSION));
    // Ctrl-C and SIGTERM stop a lot as the Stop button does: the command ends
    // its work between two steps, never in the middle of a write.
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    CliIo io;
    io.interrupt = &g_interrupt;
    io.terminal = isatty(fileno(stdout)) != 0;
    return RunCli(QCoreApplication::arguments(), io);
}
