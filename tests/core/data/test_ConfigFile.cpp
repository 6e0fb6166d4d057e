/*
 * Tests the writing and importing of driver configuration files in the 4-wire and 3-wire layouts,
 * loading per-model default files, and GBK model names. ConfigFile4wBytes and ConfigFile3wBytes
 * give the exact bytes, and the Write functions send them to a path taken from a save dialog
 * queued in RecordingPrompts. The ImportConfigFile functions take a path from a queued open
 * dialog, and ImportConfigBytes takes the bytes directly. Without a catalogue argument, the 4-wire
 * import resolves the model from the Driver.kv file the tests write at the data root. A failed
 * import leaves both the block and the model name as they were.
 */
#include "DataRoot.h"

#include "core/app/Clock.h"
#include "core/data/ConfigFile.h"
#include "core/data/TextCodec.h"
#include "support/FixedClock.h"
#include "support/RecordingPrompts.h"

#include <QStringList>

namespace {

// The clock's date also goes into the default name offered by the save dialog.
const QDateTime kMarch7(QDate(2025, 3, 7), QTime(10, 15, 0));

DriverModel Model(uint16_t id, const QString& name)
{
    DriverModel m;
    m.PowerID = id;
    m.ModelName = name;
    return m;
}

// The DimField base is 0, with min output 25 and dim-to-off set.
DriverParamBlock Settings4w()
{
    DriverParamBlock b;
    b.PowerID = 5;
    b.OutputCurrent = {700, 700};
    b.CurveSel = 2;
    b.MaxDimmerThreshold = 890;
    b.MinDimmerThreshold = 100;
    b.DimField = WithDimToOff(WithMinOutputPercent(0, 25), true);
    b.DriverOnThreshold = 70;
    b.DriverOffThreshold = 50;
    return b;
}

// NTC_NTCExInfo 7 has bit 2 set, which the 3-wire writer and importer drop, leaving 3.
DriverParamBlock Settings3w()
{
    DriverParamBlock b = Settings4w();
    b.PowerID = 1004;
    b.ExFunCtrl = 0xFF;
    b.OTP_StartDerate = 150;
    b.OTP_EndDerate = 170;
    b.OTP_Reductionlevel = 40;
    b.OTP_AutoRecovery = 1;
    b.NTC_StartDerateRes = 1000;
    b.NTC_EndDerateRes = 600;
    b.NTC_ShutDownRes = 400;
    b.NTC_Reductionlevel = 30;
    b.NTC_NTCExInfo = 7;
    b.NTC_NTCSensorBeta = 3950;
    b.NTC_NTCSensorR25 = 10000;
    b.LS_ShutdownLevel = 5000;
    b.LS_StartupLevel = 3000;
    b.LS_HysteresisTime = 9;
    b.SW_SegxLevel = {10, 20, 30, 40, 50};
    b.TimerDim_DimMode = 2;
    b.TimerDim_AverageOnTime = 120;
    b.TimerDim_MidnightOffset = 60;
    b.TimerDim_SegxLevel = {100, 80, 60, 40, 20, 0};
    b.TimerDim_SegHoldTime = {30, 60, 90, 120, 150};
    b.TimerDim_SegFadeTime = {1, 2, 3, 4, 5};
    b.TimerDim_AverageOnTimeEnable = 1;
    b.CLO_Startintensity = 85;
    b.CLO_ExpectedLEDlife = 180000000;
    b.CLO_LEDburningTime = 3600;
    return b;
}

// The catalogue also lists an entry with PowerID 0 after ModelX.
QByteArray Catalogue4w()
{
    return "{\"Vendor\":\"Korvani\",\"SubFolder\":[{\"PowerID\":5,\"ModelName\":\"ModelX\",\"MaxOutVoltage_V\":54,"
           "\"MinOutputCurrent_mA\":350,\"MaxOutputCurrent_mA\":1050,\"MinOutPutPercent_MinLimit\":1.0,"
           "\"MinOutPutPercent_MaxLimit\":10.0,\"ONTime\":true,\"StartCounter\":true,\"TemperatureEvent\":true},"
           "{\"PowerID\":0}]}";
}

class ConfigFileTest : public DataRootTest {
protected:
    RecordingPrompts prompts;
    FixedClock clock{kMarch7};
};

}  // namespace

// A 4-wire file holds the same sorted keys as a database entry but has no Description or GenTime.
TEST(ConfigFileBytes, FourWireLayoutIsExact)
{
    EXPECT_EQ(ConfigFile4wBytes(Model(5, QStringLiteral("ModelX")), Settings4w()).toStdString(),
              "{\n"
              "\t\"CurveSel\" : 2,\n"
              "\t\"DimtoOFF\" : 1,\n"
              "\t\"DriverOffThreshold_x10mV\" : 50,\n"
              "\t\"DriverOnThreshold_x10mV\" : 70,\n"
              "\t\"MaxDimmerThreshold_x10mV\" : 890,\n"
              "\t\"MinDimmerThreshold_x10mV\" : 100,\n"
              "\t\"MinOutputPercent\" : 25,\n"
              "\t\"ModelName\" : \"ModelX\",\n"
              "\t\"OutputCurrent_x1mA[0]\" : 700,\n"
              "\t\"OutputCurrent_x1mA[1]\" : 700,\n"
              "\t\"PowerID\" : 5\n"
              "}\n");
}

TEST(ConfigFileBytes, ThreeWireKeysAndOrder)
{
    // The numbered keys 00_ to 04_ sort ahead of the rest, which follow alphabetically, and array
    // members appear as name[index].
    const QByteArray bytes = ConfigFile3wBytes(Model(1004, QStringLiteral("KV-3W")), Settings3w());
    EXPECT_TRUE(
        bytes.startsWith("{\n\t\"00_PowerID\" : 1004,\n\t\"01_ModelName\" : \"KV-3W\",\n"
                         "\t\"02_OutputCurrent_x1mA[0]\" : 700,\n\t\"03_OutputCurrent_x1mA[1]\" : 700,\n"
                         "\t\"04_ExFunCtrl\" : 255,\n\t\"CLO_ExpectedLEDlife\" : 180000000,\n"));
    EXPECT_TRUE(bytes.endsWith("\t\"TimerDim_SegxLevel[5]\" : 0\n}\n"));
    EXPECT_TRUE(bytes.contains("\t\"NTC_NTCExInfo\" : 3,\n"));  // bit 2 stays a page setting
    EXPECT_TRUE(bytes.contains("\t\"Curve_DimtoOFF\" : 1,\n"));
    EXPECT_TRUE(bytes.contains("\t\"Curve_MinOutputPercent\" : 25,\n"));
    // 54 member lines plus the two brace lines give 56 newlines.
    EXPECT_EQ(bytes.count("\n"), 56);  // 54 members and the braces
}

// Writing twice gives identical bytes, equal to ConfigFile4wBytes. The dialog offers the clock's
// date plus the model name and "_Setting".
TEST_F(ConfigFileTest, SaveDialogAndRepeatedWritesAreIdentical)
{
    const DriverModel model = Model(5, QStringLiteral("ModelX"));
    const QString target = path(QStringLiteral("out.json"));
    prompts.queueSaveFile(target);
    ASSERT_TRUE(WriteConfigFile4w(model, Settings4w(), prompts, clock));
    const QByteArray first = read(QStringLiteral("out.json"));
    prompts.queueSaveFile(target);
    ASSERT_TRUE(WriteConfigFile4w(model, Settings4w(), prompts, clock));
    EXPECT_EQ(read(QStringLiteral("out.json")), first);
    EXPECT_EQ(first, ConfigFile4wBytes(model, Settings4w()));

    const auto entries = prompts.entries();
    ASSERT_EQ(entries.size(), 2u);
    const FileDialogSpec& params = entries[0].params;
    EXPECT_EQ(entries[0].kind, RecordingPrompts::Kind::SaveFile);
    EXPECT_EQ(params.title, QStringLiteral("Save File"));
    EXPECT_EQ(params.defaultName, QStringLiteral("2025-3-07 ModelX_Setting"));
    EXPECT_EQ(params.defaultExtension, QStringLiteral("json"));
    ASSERT_EQ(params.filters.size(), 1);
    EXPECT_EQ(params.filters[0].label, QStringLiteral("KvDriver Setting(*.json)"));
    EXPECT_EQ(params.filters[0].patterns, QStringLiteral("*.json"));

    // Cancel: nothing written, nothing said.
    prompts.clear();
    EXPECT_FALSE(WriteConfigFile3w(Model(1004, QStringLiteral("KV-3W")), Settings3w(), prompts, clock));
    EXPECT_TRUE(prompts.messages().isEmpty());
    EXPECT_EQ(QDir(root()).entryList(QDir::Files), QStringList{QStringLiteral("out.json")});

    // A target that cannot be written is reported.
    prompts.queueSaveFile(path(QStringLiteral("missing-folder/x.json")));
    EXPECT_FALSE(WriteConfigFile4w(model, Settings4w(), prompts, clock));
    EXPECT_EQ(prompts.messages().size(), 1);
}

TEST_F(ConfigFileTest, FourWireImport)
{
    write(QStringLiteral("Driver.kv"), Catalogue4w());
    // Each call writes the bytes to in.json and queues that path for the open dialog.
    auto import = [this](const QByteArray& bytes, DriverModel* model, DriverParamBlock* block) {
        write(QStringLiteral("in.json"), bytes);
        prompts.queueOpenFile(path(QStringLiteral("in.json")));
        return ImportConfigFile4w(prompts, model, block);
    };
    DriverModel model;
    DriverParamBlock block;
    // DimField 0xF800 and the UID are preset to show that import leaves the high DimField bits and
    // the identity alone.
    block.DimField = 0xF800;
    block.UID = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_TRUE(
        import("{\"PowerID\":5,\"MinOutputPercent\":25,\"DimtoOFF\":1,\"OutputCurrent_x1mA[0]\":1200,"
               "\"OutputCurrent_x1mA[1]\":1100,\"CurveSel\":4,\"MaxDimmerThreshold_x10mV\":880,"
               "\"MinDimmerThreshold_x10mV\":120,\"DriverOnThreshold_x10mV\":70,"
               "\"DriverOffThreshold_x10mV\":60}",
               &model, &block));
    EXPECT_TRUE(prompts.messages().isEmpty());
    EXPECT_EQ(model.ModelName, QStringLiteral("ModelX"));
    EXPECT_EQ(block.PowerID, 5);
    EXPECT_EQ(MinOutputPercent(block.DimField), 25u);
    EXPECT_TRUE(DimToOff(block.DimField));
    EXPECT_EQ(block.DimField & 0xF800, 0xF800);
    EXPECT_EQ(block.OutputCurrent[0], 1200);  // taken as is, above the model's limit
    EXPECT_EQ(block.OutputCurrent[1], 1100);
    EXPECT_EQ(block.CurveSel, 4);
    EXPECT_EQ(block.MaxDimmerThreshold, 880);
    EXPECT_EQ(block.MinDimmerThreshold, 120);
    EXPECT_EQ(block.DriverOnThreshold, 70);
    EXPECT_EQ(block.DriverOffThreshold, 60);
    EXPECT_EQ(block.UID[7], 8);  // identity untouched

    // Too wide a minimum output keeps its low 10 bits; missing keys read 0.
    ASSERT_TRUE(import("{\"PowerID\":5,\"MinOutputPercent\":2000}", &model, &block));
    EXPECT_EQ(MinOutputPercent(block.DimField), 2000u & 0x3FF);
    EXPECT_FALSE(DimToOff(block.DimField));
    EXPECT_EQ(block.OutputCurrent[0], 0);

    // Round trip through the writer.
    block.DimField &= 0x07FF;
    ASSERT_TRUE(import(ConfigFile4wBytes(model, Settings4w()), &model, &block));
    EXPECT_TRUE(SameSettings4w(block, Settings4w()));

    // Unknown model: the reset record and a message; the block stays.
    const DriverParamBlock before = block;
    // PowerID 7 is not in Driver.kv, so the import fails, the model is reset to unresolved and the
    // block is untouched.
    EXPECT_FALSE(import("{\"PowerID\":7}", &model, &block));
    EXPECT_EQ(model, DriverModel::unresolved());
    EXPECT_EQ(block, before);
    EXPECT_EQ(prompts.lastMessage(), QStringLiteral("Driver model not found\r\n"));
}

// The page catalogue narrows the search, so 1004 is refused even though Driver.kv lists it.
TEST_F(ConfigFileTest, FourWireImportTakesOnlyModelsOfThePageCatalogue)
{
    // The catalogue file lists a 3-wire model (1004) next to the 4-wire one.
    write(QStringLiteral("Driver.kv"),
          "{\"Vendor\":\"Korvani\",\"SubFolder\":[{\"PowerID\":5,\"ModelName\":\"ModelX\"},"
          "{\"PowerID\":1004,\"ModelName\":\"Model3W\"}]}");
    DriverModel four;
    four.PowerID = 5;
    four.ModelName = QStringLiteral("ModelX");
    const DriverCatalogue page{four};
    DriverModel model;
    DriverParamBlock block = Settings4w();
    const DriverParamBlock before = block;
    EXPECT_FALSE(
        ImportConfigBytes4w("{\"PowerID\":1004,\"OutputCurrent_x1mA[0]\":900}", prompts, &model, &block, &page));
    EXPECT_EQ(prompts.lastMessage(), QStringLiteral("Driver model not found\r\n"));
    EXPECT_EQ(block, before);
    EXPECT_EQ(model, DriverModel::unresolved());
    EXPECT_TRUE(ImportConfigBytes4w("{\"PowerID\":5,\"OutputCurrent_x1mA[0]\":900}", prompts, &model, &block, &page));
    EXPECT_EQ(model.ModelName, QStringLiteral("ModelX"));
    EXPECT_EQ(block.OutputCurrent[0], 900);
}

// Each failure is tried in both layouts, and each gives one message while the block and the model
// name stay as they were. The bytes carry both "PowerID" and "00_PowerID" so that each layout
// meets the same fault under its own key. The 3-wire catalogue knows only 1004.
TEST_F(ConfigFileTest, ImportFailuresLeaveTheBlock)
{
    write(QStringLiteral("Driver.kv"), Catalogue4w());
    DriverCatalogue catalogue(1);
    catalogue[0].PowerID = 1004;
    const struct {
        const char* what;
        std::optional<QByteArray> bytes;  // nullopt: the dialog is cancelled
        const char* message;
    } cases[] = {
        {"cancelled", std::nullopt, "Open Configure File Failure\r\n"},
        {"empty", QByteArray(), "File is invalid\r\n"},
        {"syntax", QByteArray("{\"PowerID\":"), "File Error\r\n"},
        {"root array", QByteArray("[5]"), "File Error\r\n"},
        {"string number",
         QByteArray("{\"PowerID\":5,\"00_PowerID\":1004,\"CurveSel\":\"2\","
                    "\"Curve_CurveSel\":\"2\"}"),
         "File Error\r\n"},
        {"array flag", QByteArray("{\"PowerID\":5,\"00_PowerID\":1004,\"DimtoOFF\":[1],\"Curve_DimtoOFF\":[1]}"),
         "File Error\r\n"},
        {"negative", QByteArray("{\"PowerID\":-5,\"00_PowerID\":-1004}"), "File Error\r\n"},
    };
    for (const auto& c : cases) {
        for (bool threeWire : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (threeWire ? " 3w" : " 4w"));
            prompts.clear();
            if (c.bytes) {
                write(QStringLiteral("in.json"), *c.bytes);
                prompts.queueOpenFile(path(QStringLiteral("in.json")));
            }
            DriverModel model = Model(1, QStringLiteral("Before"));
            DriverParamBlock block = Settings3w();
            const bool ok = threeWire ? ImportConfigFile3w(catalogue, prompts, &model, &block)
                                      : ImportConfigFile4w(prompts, &model, &block);
            EXPECT_FALSE(ok);
            EXPECT_EQ(prompts.messages(), QStringList{QString::fromLatin1(c.message)});
            EXPECT_EQ(block, Settings3w());
            EXPECT_EQ(model.ModelName, QStringLiteral("Before"));
        }
    }
    // The first recorded dialog comes from the cancelled case; it is recorded even though no path
    // was queued.
    const auto params = prompts.entries().front().params;
    EXPECT_EQ(params.title, QStringLiteral("Open Configure..."));
    ASSERT_EQ(params.filters.size(), 2);
    EXPECT_EQ(params.filters[0].label, QStringLiteral("Supported Project Documents (*.json;...)"));
    EXPECT_EQ(params.filters[1].patterns, QStringLiteral("*.*"));
}

// The round trip returns the catalogue entry as the model and the settings with NTC_NTCExInfo
// masked to 7 & 3 = 3.
TEST_F(ConfigFileTest, ThreeWireImport)
{
    DriverCatalogue catalogue(2);
    catalogue[0].PowerID = 1000;
    catalogue[1].PowerID = 1004;
    catalogue[1].ModelName = QStringLiteral("KV-3W");
    const DriverModel model3 = catalogue[1];

    DriverModel model;
    DriverParamBlock block;
    ASSERT_TRUE(ImportConfigBytes3w(ConfigFile3wBytes(model3, Settings3w()), catalogue, prompts, &model, &block));
    EXPECT_EQ(model, model3);
    DriverParamBlock expected = Settings3w();
    expected.NTC_NTCExInfo &= 3;
    EXPECT_TRUE(SameSettings3w(block, expected));
    EXPECT_EQ(block.PowerID, 1004);

    // Absent keys leave their fields; present ones overwrite with their own rules.
    block = Settings3w();
    block.LS_HysteresisTime = 77;
    ASSERT_TRUE(
        ImportConfigBytes3w("{\"00_PowerID\":1000,\"04_ExFunCtrl\":511,\"NTC_NTCExInfo\":6,"
                            "\"Curve_DimtoOFF\":2,\"Curve_MinOutputPercent\":1030,\"OTP_EndDerate\":null}",
                            catalogue, prompts, &model, &block));
    EXPECT_EQ(block.PowerID, 1000);
    EXPECT_EQ(block.LS_HysteresisTime, 77);
    EXPECT_EQ(block.ExFunCtrl, 0xFF);
    EXPECT_EQ(block.NTC_NTCExInfo, 2);
    EXPECT_TRUE(DimToOff(block.DimField));  // read as a boolean
    EXPECT_EQ(MinOutputPercent(block.DimField), 1030u & 0x3FF);
    EXPECT_EQ(block.OTP_EndDerate, Settings3w().OTP_EndDerate);
    EXPECT_TRUE(prompts.messages().isEmpty());

    // 1099 is not in the catalogue.
    EXPECT_FALSE(ImportConfigBytes3w("{\"00_PowerID\":1099}", catalogue, prompts, &model, &block));
    EXPECT_EQ(prompts.lastMessage(), QStringLiteral("Driver model not found\r\n"));
}

// The default file is Default/<ModelName>.json, with the name taken from the catalogue entry for
// the requested PowerID. Each case removes the folder first, and the messages follow the order of
// the checks. A PowerID missing from the catalogue fails silently.
TEST_F(ConfigFileTest, DefaultConfiguration)
{
    DriverCatalogue catalogue(2);
    catalogue[0].PowerID = 1004;
    catalogue[0].ModelName = QStringLiteral("KV-1004");
    catalogue[1].PowerID = 1005;
    catalogue[1].ModelName = QStringLiteral("KV-1005");
    DriverParamBlock block = Settings3w();
    block.LS_HysteresisTime = 33;

    // Not in the catalogue: false without a message.
    EXPECT_FALSE(LoadDefaultConfig(catalogue, 1010, &block, prompts));
    EXPECT_TRUE(prompts.messages().isEmpty());

    const struct {
        const char* what;
        const char* file;  // nullptr: no file
        const char* message;
    } cases[] = {
        {"no folder", nullptr, "Configuration directory not found"},
        {"no file", "", "Configuration file not found"},
        {"empty", "EMPTY", "Configuration file is empty"},
        {"syntax", "{", "Failed to parse configuration file"},
        {"wrong type", "{\"00_PowerID\":1004,\"OTP_StartDerate\":\"x\"}", "Failed to parse configuration file"},
        {"no PowerID", "{\"OTP_StartDerate\":1}", "PowerID not found in configuration file"},
        {"null PowerID", "{\"00_PowerID\":null}", "PowerID not found in configuration file"},
        {"mismatch", "{\"00_PowerID\":1005}", "PowerID mismatch in configuration file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        prompts.clear();
        QDir(path(QStringLiteral("Default"))).removeRecursively();
        if (c.file) {
            QDir().mkpath(path(QStringLiteral("Default")));
            // An empty string means the folder exists but holds no file; "EMPTY" writes a file of
            // zero bytes.
            if (*c.file)
                write(QStringLiteral("Default/KV-1004.json"),
                      std::string(c.file) == "EMPTY" ? QByteArray() : QByteArray(c.file));
        }
        EXPECT_FALSE(LoadDefaultConfig(catalogue, 1004, &block, prompts));
        EXPECT_EQ(prompts.messages(), QStringList{QString::fromLatin1(c.message)});
        // No failure may touch the block.
        EXPECT_EQ(block.LS_HysteresisTime, 33);
    }

    // Default files name the timer levels "TimerDim_SegLevel", take bit 0 of
    // "Curve_DimtoOFF" and ignore "01_ModelName"; the low 16 bits of the PowerID count.
    prompts.clear();
    write(QStringLiteral("Default/KV-1004.json"),
          "{\"00_PowerID\":66540,\"01_ModelName\":\"Other\",\"Curve_DimtoOFF\":2,\"TimerDim_SegLevel[5]\":55,"
          "\"TimerDim_SegxLevel[4]\":99,\"LS_HysteresisTime\":4}");
    ASSERT_TRUE(LoadDefaultConfig(catalogue, 1004, &block, prompts));
    EXPECT_TRUE(prompts.messages().isEmpty());
    EXPECT_EQ(block.PowerID, 1004);
    EXPECT_FALSE(DimToOff(block.DimField));
    EXPECT_EQ(block.TimerDim_SegxLevel[5], 55);
    EXPECT_EQ(block.TimerDim_SegxLevel[4], Settings3w().TimerDim_SegxLevel[4]);
    EXPECT_EQ(block.LS_HysteresisTime, 4);
}

// ToGbk and FromGbk round-trip the name, and the GBK bytes differ from UTF-8. Driver.kv holds the
// GBK name: the writer emits it, the importer resolves the model back to the Unicode name, and
// LoadCatalogue decodes it.
TEST_F(ConfigFileTest, ChineseModelNameRoundTripsInGbk)
{
    const QString name = QStringLiteral("驱动器-100W");
    const QByteArray gbk = ToGbk(name);
    ASSERT_EQ(FromGbk(gbk), name);
    ASSERT_NE(gbk, name.toUtf8());
    write(QStringLiteral("Driver.kv"),
          "{\"Vendor\":\"Korvani\",\"SubFolder\":[{\"PowerID\":9,\"ModelName\":\"" + gbk + "\",\"ONTime\":true}]}");

    const QByteArray bytes = ConfigFile4wBytes(Model(9, name), Settings4w());
    EXPECT_TRUE(bytes.contains(QByteArray(QByteArray("\"ModelName\" : \"") + gbk + "\"")));
    DriverModel model;
    DriverParamBlock block;
    ASSERT_TRUE(ImportConfigBytes4w(bytes, prompts, &model, &block));
    EXPECT_EQ(model.ModelName, name);

    DriverCatalogue catalogue;
    ASSERT_TRUE(LoadCatalogue(CatalogueFamily::FourWire, &catalogue, prompts));
    ASSERT_EQ(catalogue.size(), 1u);
    EXPECT_EQ(catalogue[0].ModelName, name);
}
