/*
 * Checks the data files shipped in the source tree. Both driver catalogues must load, and the
 * catalogue file must pass the download check. Every flag column needs models with it on and off,
 * and every 3-wire model's default configuration must load within its current range. The sound
 * files must be WAV files.
 */
#include "core/data/ConfigFile.h"
#include "core/data/DriverCatalogue.h"
#include "core/data/ModuleDirectory.h"
#include "support/RecordingPrompts.h"
#include "support/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

class ShippedData : public ::testing::Test {
protected:
    // Without a source folder the tests are skipped; otherwise the module directory points at
    // res/data so the loaders read the shipped files, and TearDown returns it to the default.
    void SetUp() override
    {
        if (SourceDir().isEmpty())
            GTEST_SKIP() << "VT_SOURCE_DIR is not set";
        SetModuleDirectory(SourceDir() + QStringLiteral("/res/data"));
    }
    void TearDown() override { SetModuleDirectory(QString()); }
    RecordingPrompts prompts;
};

}  // namespace

TEST_F(ShippedData, CatalogueCoversBothFamiliesAndEveryFlag)
{
    DriverCatalogue four, three;
    ASSERT_TRUE(LoadCatalogue(CatalogueFamily::FourWire, &four, prompts));
    ASSERT_TRUE(LoadCatalogue(CatalogueFamily::ThreeWire, &three, prompts));
    ASSERT_GE(four.size(), 2u);
    ASSERT_GE(three.size(), 2u);
    EXPECT_EQ(four.front().PowerID, 1);
    EXPECT_EQ(four.front().ModelName, QStringLiteral("KV-040W-4W"));
    // The shipped catalogue, served as a download, passes the download's check.
    QFile shipped(CataloguePath());
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    QString why;
    EXPECT_TRUE(CheckDownloadedCatalogue(shipped.readAll(), &why)) << why.toStdString();

    // Pointers to members let one loop check each flag column in turn.
    int32_t DriverModel::*const flags[] = {
        &DriverModel::ShowOnTime,        &DriverModel::ShowStartCounter, &DriverModel::ShowTemperatureEvent,
        &DriverModel::IspEnable,         &DriverModel::OtpEnable,        &DriverModel::ExNtcEnable,
        &DriverModel::LightSensorEnable, &DriverModel::SwEnable,         &DriverModel::TimerDimmingEnable,
        &DriverModel::EolEnable,         &DriverModel::CloEnable,
    };
    for (size_t i = 0; i < std::size(flags); ++i) {
        SCOPED_TRACE(i);
        bool on = false, off = false;
        for (const DriverCatalogue* c : {&four, &three}) {
            // The first three flags are checked over both catalogues, the others over the 3-wire
            // catalogue only.
            if (i >= 3 && c == &four)
                continue;
            for (const DriverModel& m : *c) {
                on |= m.*flags[i] == 1;
                off |= m.*flags[i] == 0;
            }
        }
        // Each flag needs at least one model with 1 and one with 0, so a column stuck at one value
        // fails.
        EXPECT_TRUE(on);
        EXPECT_TRUE(off);
    }

    // Every 3-wire model has a default configuration that loads.
    for (const DriverModel& m : three) {
        SCOPED_TRACE(m.ModelName.toStdString());
        DriverParamBlock block;
        EXPECT_TRUE(LoadDefaultConfig(three, m.PowerID, &block, prompts));
        EXPECT_EQ(block.PowerID, m.PowerID);
        // The loaded output current must lie within the model's own minimum and maximum.
        EXPECT_GE(block.OutputCurrent[0], m.MinOutputCurrent);
        EXPECT_LE(block.OutputCurrent[0], m.MaxOutputCurrent);
    }
    EXPECT_TRUE(prompts.messages().isEmpty());
}

TEST_F(ShippedData, SoundsArePresent)
{
    for (const char* name : {"Success01.wav", "Error02.wav", "Switch03.wav"}) {
        QFile f(ModuleDirectory() + QStringLiteral("/Media/") + QString::fromLatin1(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << name;
        const QByteArray head = f.read(12);
        // A WAV file starts with "RIFF", a four-byte size and "WAVE", so its first 12 bytes are
        // enough to check.
        EXPECT_TRUE(head.startsWith("RIFF") && head.endsWith("WAVE")) << name;
    }
}
