/*
 * Tests the page rules of the prog3w code against the model catalogue and the shipped defaults
 * that the Shipped3w fixture provides through `catalogue`, `model()` and `defaults()`. The rules
 * covered are which tabs a model shows, how extra-function flags are set, how a lot record takes a
 * driver's identity, the driver-details and status texts, checks on ISP images and stored images,
 * the lot status tables, and the exported configuration file. `Image` builds a driver firmware
 * image in memory, so the ISP checks need no file on disk. The last test reads each shipped
 * default file and compares it byte for byte with the exported bytes.
 */
#include "Shipped3w.h"
#include "core/data/JsonText.h"
#include "core/prog3w/IspImage3w.h"
#include "core/prog3w/Lots3w.h"
#include "core/prog3w/PageTexts3w.h"
#include "core/prog3w/WorkingConfig.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

// Builds a driver firmware image with the given PowerID and byte size and a fixed version 0x0102,
// which the checks show as "1.2". The build time defaults to a fixed epoch second, and passing
// std::nullopt gives a header with no build time. The byte vector is wrapped in a QByteArray
// because that is what InspectIspImage is given below.
QByteArray Image(uint16_t powerId, size_t size, std::optional<uint32_t> buildTime = 1735689600u)
{
    DriverImageSpec setup;
    setup.powerId = powerId;
    setup.version = 0x0102;
    setup.buildTime = buildTime;
    setup.size = size;
    const std::vector<uint8_t> bytes = BuildDriverFirmwareImage(setup);
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

}  // namespace

TEST_F(Shipped3w, TabsFollowTheModelsFlags)
{
    // Joins the captions in PresentTabs order with single spaces, so each model's whole tab set
    // compares as one string.
    auto captions = [](const DriverModel& m) {
        QStringList out;
        for (Tab3w t : PresentTabs(m))
            out << TabCaption(t);
        return out.join(QLatin1Char(' '));
    };
    EXPECT_EQ(captions(model(1000)), QStringLiteral("Main ISP OTP NTC Light SW Timer EOL CLO"));
    EXPECT_EQ(captions(model(1001)), QStringLiteral("Main ISP OTP Light Timer"));
    EXPECT_EQ(captions(model(1004)), QStringLiteral("Main SW EOL CLO"));
    // A default-constructed DriverModel still gets Main, so that tab does not hang on any model
    // flag.
    EXPECT_EQ(captions(DriverModel{}), QStringLiteral("Main"));
    EXPECT_EQ(TabFromCaption(QStringLiteral("Timer")), Tab3w::Timer);
    // Caption lookup is case-sensitive: "timer" finds no tab, so the result tests false.
    EXPECT_FALSE(TabFromCaption(QStringLiteral("timer")));

    DriverParamBlock b;
    SetFunctionEnabled(b, ExFunction::ConstantLumen, true);
    SetFunctionEnabled(b, ExFunction::SoftStart, true);
    // Enabling two functions sets both of their bits in ExFunCtrl at once. Clearing one of them
    // below leaves the other set.
    EXPECT_EQ(b.ExFunCtrl, 0xA0);
    SetFunctionEnabled(b, ExFunction::SoftStart, false);
    EXPECT_TRUE(FunctionEnabled(b, ExFunction::ConstantLumen));
    EXPECT_FALSE(FunctionEnabled(b, ExFunction::SoftStart));
}

TEST_F(Shipped3w, LotKeepsEachDriversIdentityAndBuildTime)
{
    const DriverParamBlock record = defaults(1000);
    DriverParamBlock driver = record;
    driver.UID = {1, 2, 3, 4, 5, 6, 7, 8};
    driver.FirmwareVersion = 0x0203;
    driver.StartCounter = 99;  // byte 20: neither identity nor setting for the lot
    driver.FirmwareBuildTime = 1700000000;
    EXPECT_TRUE(DriverHoldsConfig3w(record, driver));  // the build time is no setting

    // The written record takes the driver's UID, firmware version and build time but keeps the
    // record's StartCounter. It therefore carries the driver's identity with the lot's settings
    // and still matches the driver under SameSettings3w.
    const DriverParamBlock written = LotRecordForDriver3w(record, driver);
    EXPECT_EQ(written.UID, driver.UID);
    EXPECT_EQ(written.FirmwareVersion, 0x0203);
    EXPECT_EQ(written.FirmwareBuildTime, 1700000000u);
    EXPECT_EQ(written.StartCounter, record.StartCounter);
    EXPECT_TRUE(SameSettings3w(written, driver));

    // A settings field such as the OTP reduction level does count, so one changed byte makes the
    // comparison fail.
    driver.OTP_Reductionlevel = 7;
    EXPECT_FALSE(DriverHoldsConfig3w(record, driver));
    driver = record;
    driver.CLO_LEDburningTime = 1;  // byte 112..115 still counts
    EXPECT_FALSE(DriverHoldsConfig3w(record, driver));
}

TEST_F(Shipped3w, DriverDetailsTexts)
{
    DriverParamBlock d = defaults(1000);
    d.UID = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    d.FirmwareVersion = 0x0102;
    d.HardwareVersion = 0x0300;
    d.OnTime = 5400;
    d.StartCounter = 12;
    d.TemperatureEvents = 3;
    d.FirmwareBuildTime = 1735689600;
    d.CurveSel = 7;
    d.OutputCurrent[0] = 1500;
    // This copy lets the last check of the block prove that formatting the details leaves the
    // block untouched.
    const DriverParamBlock before = d;
    // Passing UTC keeps the build-time text the same whatever the machine's time zone.
    DriverDetails t = DriverDetailsTexts3w(d, model(1000), QTimeZone::utc());
    EXPECT_EQ(t.modelName, QStringLiteral("KV-075W-3W"));
    EXPECT_EQ(t.uid, QStringLiteral("0123456789ABCDEF"));
    // The current text carries a suffix judged against the model's limits: 1500 mA on model 1000
    // is OverLimit, and 100 mA on model 1004 further down is UnderLimit.
    EXPECT_EQ(t.operatingCurrent, QStringLiteral("1500mA(OverLimit)"));
    EXPECT_EQ(t.maxOutputVoltage, QStringLiteral("54V"));
    EXPECT_EQ(t.hardwareRevision, QStringLiteral("3.0"));
    EXPECT_EQ(t.firmwareRevision, QStringLiteral("KV-075W-3W(V:1.2) 2025-01-01 00:00:00"));
    // CurveSel 7 gives "-" for the function, while CurveSel 3 further down names a profile.
    EXPECT_EQ(t.function, QStringLiteral("-"));
    // 5400 shows as "1.5 Hour", which is 5400 / 3600.
    EXPECT_EQ(t.onTime, QStringLiteral("1.5 Hour"));
    EXPECT_EQ(t.startCounter, QStringLiteral("12"));
    EXPECT_EQ(t.temperatureEvent, QStringLiteral("3"));
    EXPECT_EQ(d.toBytes(), before.toBytes());

    // With a zero build time the revision text ends in the separating blank and has no time after
    // it.
    d.FirmwareBuildTime = 0;
    d.CurveSel = 3;
    d.OutputCurrent[0] = 100;
    t = DriverDetailsTexts3w(d, model(1004), QTimeZone::utc());  // start counter only
    EXPECT_EQ(t.firmwareRevision, QStringLiteral("KV-200W-3W(V:1.2) "));
    EXPECT_EQ(t.function, QStringLiteral("log profile/Dim-to-min without off"));
    EXPECT_EQ(t.operatingCurrent, QStringLiteral("100mA(UnderLimit)"));
    EXPECT_FALSE(t.showOnTime);
    EXPECT_TRUE(t.showStartCounter);
    EXPECT_FALSE(t.showTemperatureEvent);

    // The placeholder details used while no driver answers.
    const DriverDetails none = NoDriverDetails();
    EXPECT_EQ(none.modelName, QStringLiteral("Searching for driver"));
    EXPECT_EQ(none.firmwareRevision, QStringLiteral("-"));

    EXPECT_EQ(ProgrammerStatusText3w(true, 6), QStringLiteral("KvProg V6 Attached"));
    EXPECT_EQ(ProgrammerStatusText3w(false, 6), QStringLiteral("KvProg Detached"));
    EXPECT_EQ(ProgrammerFirmwareOfferText(4),
              QStringLiteral("KvProg-3Wire firmware version is V4.\r\n\r\nFor better user experience, please update to "
                             "the latest firmware version.\r\n\r\nClick OK to start firmware update."));
    EXPECT_EQ(DriverEventLine3w(QStringLiteral("KV-075W-3W"), QStringLiteral("0123456789ABCDEF"),
                                QStringLiteral(" Driver Connect!")),
              QStringLiteral("KV-075W-3W(UID:0x0123456789ABCDEF) Driver Connect!"));
    EXPECT_EQ(UnknownPowerIdLine(1077), QStringLiteral("PowerID:1077 is not valid, please check the driver."));
}

TEST_F(Shipped3w, IspImageChecks)
{
    // A path is accepted only when it ends in lower-case ".bin", so a bare ".bin" passes. "bin",
    // an empty path, an upper-case extension and an extra suffix all fail.
    const std::pair<const char*, bool> paths[] = {{"/tmp/fw.bin", true}, {".bin", true}, {"/tmp/fw.BIN", false},
                                                  {"bin", false},        {"", false},    {"/tmp/fw.bin.txt", false}};
    for (auto [path, ok] : paths)
        EXPECT_EQ(IspImagePathAccepted(QString::fromLatin1(path)), ok) << path;

    // 14848 bytes is accepted for PowerID 1001 and 14849 is TooLarge, so 14848 is the largest size
    // accepted here.
    IspImageCheck c = InspectIspImage(Image(1001, 14848), catalogue, QTimeZone::utc());
    EXPECT_EQ(c.result, IspImageCheck::Result::Accepted);
    EXPECT_EQ(c.modelText, QStringLiteral("KV-120W-3W"));
    EXPECT_EQ(c.model.PowerID, 1001);
    EXPECT_EQ(c.versionText, QStringLiteral("1.2"));
    EXPECT_EQ(c.buildTimeText, QStringLiteral("2025-01-01 00:00:00"));

    c = InspectIspImage(Image(1001, 14849), catalogue);
    EXPECT_EQ(c.result, IspImageCheck::Result::TooLarge);
    EXPECT_EQ(c.modelText, QStringLiteral("Size out of range"));

    // 2000 bytes of filler carry no image header, so the check stops at NoHeader.
    c = InspectIspImage(QByteArray(2000, '\x5A'), catalogue);
    EXPECT_EQ(c.result, IspImageCheck::Result::NoHeader);
    EXPECT_EQ(c.modelText, QStringLiteral("FirmwareFile Invalid"));

    // PowerID 1077 is not in the catalogue, which gives UnknownModel. The version is still read
    // from the header.
    c = InspectIspImage(Image(1077, 4096, std::nullopt), catalogue);
    EXPECT_EQ(c.result, IspImageCheck::Result::UnknownModel);
    EXPECT_EQ(c.modelText, QStringLiteral("Unknow Driver Model"));
    EXPECT_EQ(c.versionText, QStringLiteral("1.2"));
    EXPECT_TRUE(c.buildTimeText.isEmpty());  // the header carries no build time
}

TEST_F(Shipped3w, StoredImageReadBack)
{
    StoredImageInfo info;
    info.flags = 3;
    info.model = 1000;
    info.compiled = 1735689600;
    info.version = 0x0105;
    info.name = QStringLiteral("KV-075W-3W_1.5.bin");
    // Flags 3 give the firmware line and the config line, 1 gives the config line alone, and 0
    // gives the "not valid" line.
    EXPECT_EQ(StoredImageText(0, info, catalogue, QTimeZone::utc()),
              QStringLiteral("Firmware is valid, Model:KV-075W-3W\r\nBinName:KV-075W-3W_1.5.bin\r\n"
                             "CompileTime:2025-01-01 00:00:00\r\nFirmwareVersion:1.5\r\nConfig is valid!\r\n"));
    info.flags = 1;
    EXPECT_EQ(StoredImageText(0, info, catalogue), QStringLiteral("Config is valid!\r\n"));
    info.flags = 0;
    EXPECT_EQ(StoredImageText(0, info, catalogue), QStringLiteral("Firmware and config are not valid!\r\n"));
    // With a model outside the catalogue, the whole text becomes the upload-information error.
    info.model = 1077;
    EXPECT_EQ(StoredImageText(0, info, catalogue), QStringLiteral("Upload infomation is not valid!\r\n"));
    // A first argument of 2 gives the failure text whatever the image info holds.
    EXPECT_EQ(StoredImageText(2, info, catalogue), QStringLiteral("Upload failed!"));
}

TEST(Lots3w, EveryStatusTheLotsShowHasItsTextAndColour)
{
    const LotStatusTable programming = LotProgrammingStatusTable3w();
    const LotStatusTable isp = LotIspStatusTable3w();
    // The loop starts at 1, so only entry 0 of each table may have an empty text.
    for (int i = 1; i < kLotStatusCount; ++i) {
        EXPECT_FALSE(programming[static_cast<size_t>(i)].text.isEmpty()) << i;
        EXPECT_FALSE(isp[static_cast<size_t>(i)].text.isEmpty()) << i;
    }
    // Indexes a table by the status's enum value.
    const auto at = [](const LotStatusTable& t, LotStatus s) { return t[static_cast<size_t>(s)]; };
    EXPECT_EQ(at(programming, LotStatus::Duplicate).text, QStringLiteral("Duplicate configuration"));
    EXPECT_EQ(at(isp, LotStatus::Duplicate).text, QStringLiteral("Duplicate ISP"));
    EXPECT_EQ(at(isp, LotStatus::Transferring).text, QStringLiteral("ISP Programming..."));
    EXPECT_EQ(at(programming, LotStatus::Success).colour, LotColour::Blue);
    EXPECT_EQ(at(programming, LotStatus::Stopped).text, QStringLiteral("Program Stop!"));
    EXPECT_EQ(at(programming, LotStatus::WaitDriver).colour, LotColour::Green);
    EXPECT_EQ(at(isp, LotStatus::Failure).colour, LotColour::Red);
}

// The exported file of each shipped default is the styled JSON (tab layout) of
// the same values: the default file's keys, the segment levels under their
// configuration-file names, and the model name.
TEST_F(Shipped3w, ExportOfEachShippedDefaultIsTheStyledJsonOfItsValues)
{
    for (const DriverModel& m : catalogue) {
        SCOPED_TRACE(m.ModelName.toStdString());
        QFile file(DefaultConfigPath(m.ModelName));
        // ASSERT inside the loop returns from the whole test, so a missing or unparsable file
        // stops the remaining models too.
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        Json::Value root;
        ASSERT_TRUE(ParseJson(file.readAll(), &root));
        Json::Value expected(Json::objectValue);
        for (const std::string& key : root.getMemberNames()) {
            std::string name = key;
            // The `rfind(..., 0) == 0` call tests for the prefix. A matching key is renamed and
            // keeps its index suffix, so "TimerDim_SegLevel[3]" becomes "TimerDim_SegxLevel[3]".
            if (name.rfind("TimerDim_SegLevel[", 0) == 0)
                name = "TimerDim_SegxLevel[" + name.substr(std::string("TimerDim_SegLevel[").size());
            expected[name] = root[key];
        }
        // Adds the model name to the default file's keys, or overwrites it if the file already has
        // it.
        expected["01_ModelName"] = m.ModelName.toStdString();
        const QByteArray exported = ConfigFile3wBytes(m, defaults(m.PowerID));
        // A Json::Value object keeps its keys sorted, and the numeric prefixes put "00_PowerID"
        // first, as the next check expects.
        EXPECT_EQ(exported, StyledJsonBytes(expected));
        EXPECT_TRUE(exported.startsWith("{\n\t\"00_PowerID\" : "));
        // The count of 54 is taken after renaming and after adding the model name.
        EXPECT_EQ(expected.size(), 54u);
    }
}
