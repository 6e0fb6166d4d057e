#include "core/app/AppSettings.h"
#include "core/app/BuildInfo.h"
#include "core/app/Clock.h"
#include "core/data/DataRootChoice.h"
#include "core/data/ModuleDirectory.h"
#include "core/history/HistoryLocation.h"
#include "gui/app/CLumideskApp.h"
#include "gui/app/COutputWnd.h"
#include "gui/app/CatalogueUpdate.h"
#include "gui/app/QtPrompts.h"
#include "gui/app/QtSoundPlayer.h"
#include "gui/app/WindowLotHistory.h"
#include "gui/sim/DeviceBackends.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QIcon>
#include <QScreen>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

QStringList Arguments(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

// A message box only where a person can see it; unattended and offscreen runs have stderr.
bool CanShowDialogs()
{
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

}  // namespace

int main(int argc, char* argv[])
{
    QCoreApplication::setApplicationName(QStringLiteral("Velantis Tool"));
    QCoreApplication::setOrganizationName(QStringLiteral("Korvani_USBConfigure"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VT_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Configuration tool for the KvProg-4Wire and KvProg-3Wire programmers."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    QCommandLineOption dataDir(
        QStringLiteral("data-dir"),
        QStringLiteral("Folder of the data files (Driver.kv, Default/, Database/, Media/, lot records); "
                       "default: the program's folder when it holds Driver.kv and can be "
                       "written, otherwise a per-user folder."),
        QStringLiteral("DIR"));
    QCommandLineOption settingsFile(QStringLiteral("settings"),
                                    QStringLiteral("Keep the settings in this INI file instead of the user's store."),
                                    QStringLiteral("FILE"));
    QCommandLineOption screenshot(
        QStringLiteral("screenshot"),
        QStringLiteral("Save a picture of the main window to FILE after a few seconds, then quit."),
        QStringLiteral("FILE"));
    QCommandLineOption quitAfter(QStringLiteral("quit-after"), QStringLiteral("Quit after MS milliseconds."),
                                 QStringLiteral("MS"));
    QCommandLineOption simulate(
        QStringLiteral("simulate"),
        QStringLiteral("Run on simulated programmers instead of USB hardware; the data folder is then "
                       "<data folder>/Simulation unless --data-dir is given."));
    QCommandLineOption scenario(QStringLiteral("scenario"),
                                QStringLiteral("Run the steps of FILE unattended on the simulator, then quit."),
                                QStringLiteral("FILE"));
    QCommandLineOption replay(
        QStringLiteral("replay"),
        QStringLiteral("Play the programmer of a saved communication log (ComLog) instead of USB hardware; with "
                       "--scenario the scenario drives the window. Exit status 0 when the whole log was played "
                       "without a divergence, 1 otherwise."),
        QStringLiteral("COMLOG"));
    QCommandLineOption simulateIfAbsent(
        QStringLiteral("simulate-if-absent"),
        QStringLiteral("Run on the simulated programmer when no programmer is on the USB bus at start."));
    QCommandLineOption catalogueServer(
        QStringLiteral("catalogue-server"),
        QStringLiteral("Base address (https://) of the web server that Help > Check for updates fetches "
                       "/uploads/Driver.txt from; overrides the CatalogueServer setting."),
        QStringLiteral("URL"));
    QCommandLineOption lotHistory(
        QStringLiteral("lot-history"),
        QStringLiteral("The lot history the lots record to: postgresql://USER@HOST/DATABASE (a line's shared "
                       "server) or a .sqlite file; overrides the LotHistory setting (default: lot-history.sqlite "
                       "in the data folder)."),
        QStringLiteral("URL"));
    parser.addOption(simulate);
    parser.addOption(simulateIfAbsent);
    parser.addOption(scenario);
    parser.addOption(replay);
    parser.addOption(dataDir);
    parser.addOption(settingsFile);
    parser.addOption(screenshot);
    parser.addOption(quitAfter);
    parser.addOption(catalogueServer);
    parser.addOption(lotHistory);

    // --help and --version answer before the window system is touched, so they work without a display.
    parser.parse(Arguments(argc, argv));
    if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all")) || parser.isSet(version)) {
        QCoreApplication console(argc, argv);
        const QString exeFolder = QCoreApplication::applicationDirPath();
        const DataRootChoice planned =
            PlanDataRoot({parser.value(dataDir),
                          exeFolder,
                          PerUserDataFolder(),
                          QString(),
                          parser.isSet(simulate) || parser.isSet(scenario) || parser.isSet(replay),
                          {}});
        parser.setApplicationDescription(parser.applicationDescription() + QStringLiteral("\n\n")
                                         + (planned.ok() ? planned.summary() : planned.error));
        parser.process(console);  // prints and ends the program
    }

    QString serverError;
    if (parser.isSet(catalogueServer) && !CatalogueUpdate::CatalogueUrl(parser.value(catalogueServer), &serverError)) {
        std::fprintf(stderr, "velantis-tool: %s\n", qPrintable(serverError));
        return 2;
    }

    // A password on the command line is refused before anything starts.
    QString historyError;
    if (parser.isSet(lotHistory) && !ParseHistoryLocation(parser.value(lotHistory), &historyError)) {
        std::fprintf(stderr, "velantis-tool: %s\n", qPrintable(historyError));
        return 2;
    }

    QApplication app(argc, argv);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/velantis-tool-256.png")));
    QGuiApplication::setDesktopFileName(QStringLiteral(VT_APP_ID));
    parser.process(app);

    if (parser.isSet(dataDir) && !QDir(parser.value(dataDir)).exists()) {
        std::fprintf(stderr, "velantis-tool: data folder %s does not exist\n", qPrintable(parser.value(dataDir)));
        return 2;
    }
    // The bus first: a run on the simulator keeps its records in a data root of its own.
    DeviceBackends devices;
    QString deviceError;
    if (!devices.prepare(
            {parser.isSet(simulate), parser.value(scenario), parser.isSet(simulateIfAbsent), parser.value(replay)},
            &deviceError)) {
        std::fprintf(stderr, "velantis-tool: %s\n", qPrintable(deviceError));
        // A replay ends with 1 whenever the log was not played through, a log that cannot be read included.
        return parser.isSet(replay) ? 1 : 2;
    }
    const QString exeFolder = QCoreApplication::applicationDirPath();
    DataRootRequest rootRequest{parser.value(dataDir),      exeFolder,
                                PerUserDataFolder(),        ShippedDataFolder(exeFolder),
                                devices.simulatedDevices(), {}};
    const DataRootChoice dataRoot = ChooseDataRoot(rootRequest);
    if (!dataRoot.ok()) {
        std::fprintf(stderr, "velantis-tool: %s\n", qPrintable(dataRoot.error));
        if (CanShowDialogs())
            QtPrompts().message(dataRoot.error, QStringLiteral("Velantis Tool"), MsgIcon::Error, MsgButtons::Ok);
        return 2;
    }
    SetModuleDirectory(dataRoot.folder);
    // Standard error always names the folder; the event log only when this start made or filled it.
    for (const QString& line : dataRoot.report())
        std::fprintf(stderr, "velantis-tool: %s\n", qPrintable(line));

    std::unique_ptr<AppSettings> settings = parser.isSet(settingsFile)
                                                ? std::make_unique<AppSettings>(parser.value(settingsFile))
                                                : std::make_unique<AppSettings>();
    QtPrompts prompts;
    SystemClock clock;
    QtSoundPlayer sounds;
    FrameServices services{settings.get(),    devices.prompts(&prompts), &clock,           &sounds,
                           devices.backend(), devices.hotplug(),         devices.daliBus()};

    CLumideskApp lumidesk(services);
    lumidesk.setCatalogueServer(parser.value(catalogueServer));
    CMainFrame* frame = lumidesk.initInstance();
    frame->context().lotHistory->setLocationOverride(parser.value(lotHistory));
    frame->context().lotHistory->setSimulated(devices.simulatedDevices());
    prompts.setParent(frame);
    devices.announce(frame, dataRoot.folder);
    for (const QString& line : dataRoot.logLines())
        frame->outputWnd()->logEvent(line);
    devices.install(frame);

    if (parser.isSet(screenshot)) {
        const QString file = parser.value(screenshot);
        const int delay = parser.isSet(quitAfter) ? parser.value(quitAfter).toInt() : 3000;
        QTimer::singleShot(delay, frame, [frame, file] {
            const bool ok = frame->grab().save(file);
            std::fprintf(
                ok ? stdout : stderr,
                ok ? "velantis-tool: screenshot saved to %s\n" : "velantis-tool: could not save the screenshot to %s\n",
                qPrintable(QDir(file).absolutePath()));
            frame->close();
            QApplication::quit();
        });
    } else if (parser.isSet(quitAfter)) {
        QTimer::singleShot(parser.value(quitAfter).toInt(), frame, [frame] {
            frame->close();
            QApplication::quit();
        });
    }
    return QApplication::exec();
}
