#include "core/data/DataRootChoice.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// An installed copy in miniature: an executable folder, the shipped data and a home.
class DataRootChoiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        write(QStringLiteral("share/Driver.kv"), "{\"Vendor\":\"Korvani\"}");
        write(QStringLiteral("share/Default/KV-075W-3W.json"), "{\"shipped\":1}");
        write(QStringLiteral("share/Default/KV-120W-3W.json"), "{\"shipped\":2}");
        write(QStringLiteral("share/Media/Success01.wav"), "RIFF");
        QDir().mkpath(path(QStringLiteral("bin")));
    }

    QString path(const QString& relative) const { return m_dir.filePath(relative); }

    void write(const QString& relative, const QByteArray& bytes) const
    {
        QDir().mkpath(QFileInfo(path(relative)).absolutePath());
        QFile f(path(relative));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }

    QByteArray read(const QString& relative) const
    {
        QFile f(path(relative));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    DataRootRequest request(const QString& commandLine = QString()) const
    {
        return {commandLine,
                path(QStringLiteral("bin")),
                path(QStringLiteral("home/data")),
                path(QStringLiteral("share")),
                false,
                {}};
    }

    QTemporaryDir m_dir;
};

}  // namespace

TEST_F(DataRootChoiceTest, PicksTheFolderByWhereTheToolRuns)
{
    const struct {
        const char* name;
        bool commandLine;
        bool catalogueBesideExe;
        bool exeWritable;
        DataRootSource source;
        const char* folder;
    } cases[] = {
        {"--data-dir wins", true, true, true, DataRootSource::CommandLine, "given"},
        {"build folder or portable copy", false, true, true, DataRootSource::ExecutableFolder, "bin"},
        {"read-only folder with a catalogue", false, true, false, DataRootSource::UserFolder, "home/data"},
        {"installed in a bin folder", false, false, true, DataRootSource::UserFolder, "home/data"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(path(QStringLiteral("home"))).removeRecursively();
        QFile::remove(path(QStringLiteral("bin/Driver.kv")));
        if (c.catalogueBesideExe)
            write(QStringLiteral("bin/Driver.kv"), "{}");
        DataRootRequest req = request(c.commandLine ? path(QStringLiteral("given/")) : QString());
        const QString exe = path(QStringLiteral("bin"));
        req.writable = [&](const QString& folder) { return folder != exe || c.exeWritable; };

        const DataRootChoice root = ChooseDataRoot(req);
        ASSERT_TRUE(root.ok()) << root.error.toStdString();
        EXPECT_EQ(root.source, c.source);
        EXPECT_EQ(root.folder, path(QString::fromLatin1(c.folder)));
        // Only the per-user folder is created, and only when it is used.
        EXPECT_EQ(QFileInfo::exists(path(QStringLiteral("home/data/Driver.kv"))),
                  c.source == DataRootSource::UserFolder);
        EXPECT_TRUE(root.report().first().startsWith(QStringLiteral("Data folder: ") + root.folder));
        EXPECT_EQ(root.summary(), root.report().first());
        // Only a per-user folder made at this start is announced in the event log.
        EXPECT_EQ(root.logLines().isEmpty(), c.source != DataRootSource::UserFolder);
    }
}

TEST_F(DataRootChoiceTest, UserFolderIsSeededOnceAndKeepsTheUsersFiles)
{
    const DataRootChoice first = ChooseDataRoot(request());
    ASSERT_TRUE(first.ok());
    EXPECT_TRUE(first.created);
    EXPECT_EQ(first.logLines(), first.report());
    EXPECT_EQ(first.copied,
              QStringList({QStringLiteral("Driver.kv"), QStringLiteral("Default/KV-075W-3W.json"),
                           QStringLiteral("Default/KV-120W-3W.json"), QStringLiteral("Media/Success01.wav")}));
    EXPECT_TRUE(first.missing.isEmpty());
    EXPECT_EQ(read(QStringLiteral("home/data/Default/KV-120W-3W.json")), QByteArray("{\"shipped\":2}"));
    EXPECT_TRUE(first.report().contains(
        QStringLiteral("Copied 4 shipped data file(s) from %1").arg(path(QStringLiteral("share")))));

    // The user downloads a catalogue, edits a default file and loses a sound;
    // a package upgrade ships a new model.
    write(QStringLiteral("home/data/Driver.kv"), "downloaded");
    write(QStringLiteral("home/data/Default/KV-075W-3W.json"), "edited");
    QFile::remove(path(QStringLiteral("home/data/Media/Success01.wav")));
    write(QStringLiteral("share/Default/KV-200W-3W.json"), "{\"shipped\":3}");

    const DataRootChoice second = ChooseDataRoot(request());
    ASSERT_TRUE(second.ok());
    // Filled with the new files: told in the event log, though the folder was there.
    EXPECT_FALSE(second.created);
    EXPECT_EQ(second.logLines(), second.report());
    EXPECT_EQ(second.copied,
              QStringList({QStringLiteral("Default/KV-200W-3W.json"), QStringLiteral("Media/Success01.wav")}));
    EXPECT_EQ(read(QStringLiteral("home/data/Driver.kv")), QByteArray("downloaded"));
    EXPECT_EQ(read(QStringLiteral("home/data/Default/KV-075W-3W.json")), QByteArray("edited"));
    EXPECT_EQ(read(QStringLiteral("home/data/Media/Success01.wav")), QByteArray("RIFF"));

    // Nothing new: nothing copied and nothing said about copies.
    const DataRootChoice third = ChooseDataRoot(request());
    EXPECT_TRUE(third.copied.isEmpty());
    EXPECT_EQ(third.report().size(), 1);
    // A start like any other: the event log says nothing of the folder.
    EXPECT_TRUE(third.logLines().isEmpty());
}

TEST_F(DataRootChoiceTest, MissingOrIncompleteShippedDataStillGivesAFolder)
{
    QDir(path(QStringLiteral("share/Media"))).removeRecursively();
    DataRootChoice root = ChooseDataRoot(request());
    ASSERT_TRUE(root.ok());
    EXPECT_EQ(root.missing, QStringList({QStringLiteral("Media/")}));
    EXPECT_TRUE(root.report().contains(
        QStringLiteral("Shipped data missing from %1: Media/").arg(path(QStringLiteral("share")))));
    EXPECT_EQ(read(QStringLiteral("home/data/Driver.kv")), QByteArray("{\"Vendor\":\"Korvani\"}"));

    QDir(path(QStringLiteral("share"))).removeRecursively();
    QDir(path(QStringLiteral("home"))).removeRecursively();
    root = ChooseDataRoot(request());
    ASSERT_TRUE(root.ok());
    EXPECT_EQ(root.folder, path(QStringLiteral("home/data")));
    EXPECT_TRUE(QFileInfo(root.folder).isDir());
    EXPECT_EQ(root.missing,
              QStringList({QStringLiteral("Driver.kv"), QStringLiteral("Default/"), QStringLiteral("Media/")}));
    EXPECT_TRUE(root.copied.isEmpty());
}

TEST_F(DataRootChoiceTest, AUserFolderThatCannotBeUsedIsNamedAndNothingIsWritten)
{
    // A file where the folder should be: no one, not even root, can create the folder.
    write(QStringLiteral("home"), "not a folder");
    DataRootChoice root = ChooseDataRoot(request());
    EXPECT_FALSE(root.ok());
    EXPECT_EQ(root.error, QStringLiteral("Cannot create the data folder %1").arg(path(QStringLiteral("home/data"))));
    EXPECT_TRUE(root.copied.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("bin/Driver.kv"))));

    QFile::remove(path(QStringLiteral("home")));
    DataRootRequest req = request();
    req.writable = [](const QString&) { return false; };
    root = ChooseDataRoot(req);
    EXPECT_FALSE(root.ok());
    EXPECT_EQ(root.error,
              QStringLiteral("Cannot write into the data folder %1").arg(path(QStringLiteral("home/data"))));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("home/data/Driver.kv"))));

    req.userFolder.clear();
    EXPECT_FALSE(ChooseDataRoot(req).ok());
}

TEST(DataRootChoice, ShippedDataLiesBesideTheBinFolder)
{
    EXPECT_EQ(ShippedDataFolder(QStringLiteral("/usr/bin")), QStringLiteral("/usr/share/velantis-tool"));
    EXPECT_EQ(ShippedDataFolder(QStringLiteral("/tmp/root/usr/bin/")),
              QStringLiteral("/tmp/root/usr/share/velantis-tool"));
}

// A run on the simulator never writes into the real records: it gets a Simulation folder below
// the data root it would have used, seeded from that root (a downloaded catalogue, edited default
// files); --data-dir is taken as it is.
TEST_F(DataRootChoiceTest, SimulatedRunsKeepTheirRecordsApart)
{
    write(QStringLiteral("bin/Driver.kv"), "{\"build\":1}");
    write(QStringLiteral("bin/Default/KV-075W-3W.json"), "{\"edited\":1}");
    write(QStringLiteral("bin/Media/Success01.wav"), "RIFF");
    write(QStringLiteral("bin/Database/Kv_Database.json"), "{\"real\":1}");
    DataRootRequest req = request();
    req.simulated = true;
    DataRootChoice root = ChooseDataRoot(req);
    ASSERT_TRUE(root.ok()) << root.error.toStdString();
    EXPECT_EQ(root.folder, path(QStringLiteral("bin/Simulation")));
    EXPECT_EQ(root.simulationOf, path(QStringLiteral("bin")));
    EXPECT_EQ(read(QStringLiteral("bin/Simulation/Driver.kv")), QByteArray("{\"build\":1}"));
    EXPECT_EQ(read(QStringLiteral("bin/Simulation/Default/KV-075W-3W.json")), QByteArray("{\"edited\":1}"));
    EXPECT_EQ(read(QStringLiteral("bin/Simulation/Media/Success01.wav")), QByteArray("RIFF"));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("bin/Simulation/Database"))));
    EXPECT_TRUE(root.copyErrors.isEmpty());

    // A later start keeps what the simulated runs changed.
    write(QStringLiteral("bin/Simulation/Default/KV-075W-3W.json"), "{\"simulated\":1}");
    root = ChooseDataRoot(req);
    EXPECT_EQ(read(QStringLiteral("bin/Simulation/Default/KV-075W-3W.json")), QByteArray("{\"simulated\":1}"));

    // An installed copy: the per-user folder gets the shipped data, its Simulation folder a copy.
    QFile::remove(path(QStringLiteral("bin/Driver.kv")));
    root = ChooseDataRoot(req);
    ASSERT_TRUE(root.ok());
    EXPECT_EQ(root.folder, path(QStringLiteral("home/data/Simulation")));
    EXPECT_EQ(read(QStringLiteral("home/data/Driver.kv")), read(QStringLiteral("share/Driver.kv")));
    EXPECT_EQ(read(QStringLiteral("home/data/Simulation/Driver.kv")), read(QStringLiteral("share/Driver.kv")));

    // --data-dir names the folder of a simulated run too.
    req.commandLineFolder = path(QStringLiteral("given"));
    root = ChooseDataRoot(req);
    EXPECT_EQ(root.folder, path(QStringLiteral("given")));
    EXPECT_TRUE(root.simulationOf.isEmpty());

    // Not simulated: no Simulation folder.
    req = request();
    write(QStringLiteral("bin/Driver.kv"), "{}");
    EXPECT_EQ(ChooseDataRoot(req).folder, path(QStringLiteral("bin")));
}

// Without a usable HOME the per-user folder would be one below "/": none is known, and the start
// is refused with the message of an unusable HOME.
TEST(DataRootChoice, NoPerUserFolderWithoutAUsableHome)
{
    const QByteArray saved = qgetenv("HOME");
    const bool had = qEnvironmentVariableIsSet("HOME");
    for (const char* home : {"", "relative/home"}) {
        qputenv("HOME", home);
        EXPECT_EQ(PerUserDataFolder(), QString()) << home;
    }
    qunsetenv("HOME");
    EXPECT_EQ(PerUserDataFolder(), QString());
    const DataRootChoice root = ChooseDataRoot({QString(), QStringLiteral("/nonexistent/bin"), PerUserDataFolder(),
                                                QString(), false, [](const QString&) { return true; }});
    EXPECT_FALSE(root.ok());
    EXPECT_EQ(root.error, QStringLiteral("No per-user data folder is known (is HOME set?)"));
    if (had)
        qputenv("HOME", saved);
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    EXPECT_FALSE(PerUserDataFolder().isEmpty());
    if (had)
        qputenv("HOME", saved);
    else
        qunsetenv("HOME");
}
