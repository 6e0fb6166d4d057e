/*
 * Tests the driver catalogue: loading the catalogue file into a sorted list for one model family,
 * looking a model up by PowerID in a loaded list or straight from the file, and vetting downloaded
 * catalogues before use. Helpers build catalogue JSON as text from model elements, so a test can
 * inject any malformed piece. The fixture writes that text as Driver.kv through the base fixture
 * and loads it with LoadCatalogue, while a RecordingPrompts captures every message meant for the
 * user. Failed loads leave the fixture's catalogue as it was, so tests seed it first and check
 * that it survives.
 */
#include "DataRoot.h"

#include "core/data/DriverCatalogue.h"
#include "support/RecordingPrompts.h"

#include <QStringList>

#include <string>
#include <vector>

namespace {

// Every element gets the same fixed electrical values and flags, so a test varies only PowerID,
// name and appended keys; extra is spliced in before the closing brace and must therefore begin
// with a comma.
std::string Element(int powerId, const std::string& name, const std::string& extra = std::string())
{
    return "{\"PowerID\":" + std::to_string(powerId) + ",\"ModelName\":\"" + name
           + "\",\"MaxOutVoltage_V\":54,\"MinOutputCurrent_mA\":350,\"MaxOutputCurrent_mA\":1050,"
             "\"MinOutPutPercent_MinLimit\":1.0,\"MinOutPutPercent_MaxLimit\":10.0,"
             "\"ONTime\":true,\"StartCounter\":false,\"TemperatureEvent\":true"
           + extra + "}";
}

// Elements are raw JSON text, joined into the SubFolder array of a top-level object; for example,
// Catalogue({"5"}) yields a SubFolder holding the bare number 5.
QByteArray Catalogue(const std::vector<std::string>& elements, const std::string& vendor = "Korvani")
{
    std::string s = "{\"Vendor\":\"" + vendor + "\",\"SubFolder\":[";
    // A comma goes before every element but the first, so an empty list yields an empty array.
    for (size_t i = 0; i < elements.size(); ++i)
        s += (i ? "," : "") + elements[i];
    return QByteArray::fromStdString(s + "]}");
}

// PowerIDs in catalogue order, so filtering and sorting are checked in a single assertion.
std::vector<int> Ids(const DriverCatalogue& c)
{
    std::vector<int> ids;
    for (const DriverModel& m : c)
        ids.push_back(m.PowerID);
    return ids;
}

class CatalogueTest : public DataRootTest {
protected:
    bool load(CatalogueFamily family, const QByteArray& bytes)
    {
        write(QStringLiteral("Driver.kv"), bytes);
        // The loader reads the catalogue from the file just written, not from the bytes, so this
        // goes through the same path as a real start.
        return LoadCatalogue(family, &catalogue, prompts);
    }
    DriverCatalogue catalogue;
    RecordingPrompts prompts;
};

}  // namespace

TEST_F(CatalogueTest, OrdersByPowerIdFirstOccurrenceWinsAndStopsAtZero)
{
    // The input order is 30, 5, 12, 12, 0, 7: the result is sorted, the second 12 is dropped, and
    // reading ends at 0, so 7 never appears.
    ASSERT_TRUE(load(CatalogueFamily::FourWire,
                     Catalogue({Element(30, "M30"), Element(5, "M5"), Element(12, "First12"), Element(12, "Second12"),
                                Element(0, "End"), Element(7, "AfterEnd")})));
    EXPECT_EQ(Ids(catalogue), (std::vector<int>{5, 12, 30}));
    // Index 1 after sorting holds PowerID 12, and it is the record that came first in the file.
    EXPECT_EQ(catalogue[1].ModelName, QStringLiteral("First12"));
    EXPECT_TRUE(prompts.messages().isEmpty());

    // A missing PowerID ends the list just as 0 does.
    ASSERT_TRUE(
        load(CatalogueFamily::FourWire, Catalogue({Element(3, "M3"), "{\"ModelName\":\"NoId\"}", Element(2, "M2")})));
    // Reading stops at the element without a PowerID, so 2 after it is lost and only 3 remains.
    EXPECT_EQ(Ids(catalogue), (std::vector<int>{3}));
}

TEST_F(CatalogueTest, ReadsEveryFieldOfAModel)
{
    ASSERT_TRUE(load(CatalogueFamily::FourWire, Catalogue({Element(5, "KV-5")})));
    ASSERT_EQ(catalogue.size(), 1u);
    const DriverModel& m = catalogue[0];
    EXPECT_EQ(m.ModelName, QStringLiteral("KV-5"));
    EXPECT_EQ(m.MaxOutVoltage, 54);
    EXPECT_EQ(m.MinOutputCurrent, 350);
    EXPECT_EQ(m.MaxOutputCurrent, 1050);
    EXPECT_FLOAT_EQ(m.MinPercentMinLimit, 1.0f);
    EXPECT_FLOAT_EQ(m.MinPercentMaxLimit, 10.0f);
    EXPECT_EQ(m.ShowOnTime, 1);
    EXPECT_EQ(m.ShowStartCounter, 0);
    EXPECT_EQ(m.ShowTemperatureEvent, 1);
}

TEST_F(CatalogueTest, FamiliesSplitByPowerIdRangeAndFlags)
{
    const std::string all3w =
        ",\"ISP_Enable\":true,\"OTP_Enable\":1,\"ExNTC_Enable\":true,\"LightSensor_Enable\":true,"
        "\"SW_Enable\":true,\"TimerDimming_Enable\":true,\"EOL_Enable\":true";  // no CLO
    // 1005 is the only ThreeWire model and 5 the only FourWire one; 100 and 1100 belong to neither
    // family.
    const QByteArray bytes = Catalogue(
        {Element(1005, "Three", all3w), Element(5, "Four", all3w), Element(100, "Gap"), Element(1100, "Beyond")});

    ASSERT_TRUE(load(CatalogueFamily::FourWire, bytes));
    EXPECT_EQ(Ids(catalogue), (std::vector<int>{5}));
    // The flags were present in the file but still read as 0.
    EXPECT_EQ(catalogue[0].IspEnable, 0);  // 4-wire loads never read the feature flags
    EXPECT_EQ(catalogue[0].OtpEnable, 0);

    ASSERT_TRUE(load(CatalogueFamily::ThreeWire, bytes));
    EXPECT_EQ(Ids(catalogue), (std::vector<int>{1005}));
    const DriverModel& m = catalogue[0];
    EXPECT_EQ(m.IspEnable, 1);
    EXPECT_EQ(m.OtpEnable, 1);
    EXPECT_EQ(m.ExNtcEnable, 1);
    EXPECT_EQ(m.LightSensorEnable, 1);
    EXPECT_EQ(m.SwEnable, 1);
    EXPECT_EQ(m.TimerDimmingEnable, 1);
    EXPECT_EQ(m.EolEnable, 1);
    EXPECT_EQ(m.CloEnable, 0);  // missing key reads as 0

    // A family without models still loads, empty.
    ASSERT_TRUE(load(CatalogueFamily::ThreeWire, Catalogue({Element(5, "Four")})));
    EXPECT_TRUE(catalogue.empty());
}

TEST_F(CatalogueTest, MissingFileShowsMessage)
{
    // One unresolved record is seeded to show that a missing file leaves the catalogue untouched
    // and shows exactly one message.
    catalogue = {DriverModel::unresolved()};
    EXPECT_FALSE(LoadCatalogue(CatalogueFamily::FourWire, &catalogue, prompts));
    EXPECT_EQ(prompts.messages(), QStringList{QStringLiteral("Driver Info file not found!")});
    EXPECT_EQ(catalogue.size(), 1u);
}

// Each input must fail with no prompt, must keep the seeded one-record catalogue, and must also
// fail in ParseCatalogue on its own, so the checks live in the parser and not only in file
// loading; the vendor comparison is case-sensitive, and 5000 nested arrays are refused.
TEST_F(CatalogueTest, MalformedFilesFailSilentlyAndKeepTheCatalogue)
{
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"empty file", QByteArray()},
        {"not JSON", "{\"Vendor\":"},
        {"root array", "[1,2]"},
        {"vendor case", Catalogue({Element(5, "M")}, "korvani")},
        {"vendor number", "{\"Vendor\":1,\"SubFolder\":[" + QByteArray::fromStdString(Element(5, "M")) + "]}"},
        {"no SubFolder", "{\"Vendor\":\"Korvani\"}"},
        {"empty SubFolder", Catalogue({})},
        {"SubFolder object", "{\"Vendor\":\"Korvani\",\"SubFolder\":{\"PowerID\":5}}"},
        {"element a number", Catalogue({"5"})},
        {"element an array", Catalogue({"[5]"})},
        {"PowerID string", Catalogue({"{\"PowerID\":\"5\",\"ModelName\":\"M\"}"})},
        {"PowerID negative", Catalogue({"{\"PowerID\":-5,\"ModelName\":\"M\"}"})},
        {"current string", Catalogue({Element(5, "M", ",\"MaxOutputCurrent_mA\":\"1000\"")})},
        {"limit array", Catalogue({Element(5, "M", ",\"MinOutPutPercent_MinLimit\":[1]")})},
        {"flag string", Catalogue({Element(5, "M", ",\"ONTime\":\"yes\"")})},
        {"name object", Catalogue({"{\"PowerID\":5,\"ModelName\":{}}"})},
        {"nesting bomb",
         "{\"Vendor\":\"Korvani\",\"SubFolder\":" + QByteArray(5000, '[') + QByteArray(5000, ']') + "}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The catalogue and the prompts are reset for every case, so one case's result cannot hide
        // another's.
        catalogue = {DriverModel::unresolved()};
        prompts.clear();
        EXPECT_FALSE(load(CatalogueFamily::FourWire, c.bytes));
        EXPECT_EQ(catalogue.size(), 1u);
        EXPECT_TRUE(prompts.messages().isEmpty());
        EXPECT_FALSE(ParseCatalogue(c.bytes, CatalogueFamily::FourWire, &catalogue));
    }
}

// A file of exactly 1048576 bytes loads, and one byte more is refused; padding with spaces keeps
// the JSON valid, so size alone decides.
TEST_F(CatalogueTest, SizeLimitIsOneMebibyte)
{
    QByteArray bytes = Catalogue({Element(5, "M")});
    const qsizetype limit = 1048576;
    bytes.append(QByteArray(limit - bytes.size(), ' '));
    ASSERT_EQ(bytes.size(), limit);
    EXPECT_TRUE(load(CatalogueFamily::FourWire, bytes));
    EXPECT_EQ(catalogue.size(), 1u);

    // The catalogue is cleared first so the refused load is seen not to fill it, and the refusal
    // shows no message.
    catalogue.clear();
    EXPECT_FALSE(load(CatalogueFamily::FourWire, bytes + ' '));
    EXPECT_TRUE(catalogue.empty());
    EXPECT_TRUE(prompts.messages().isEmpty());
}

// Three FindModel overloads are covered: with both model and index, with the index only, and with
// the model only.
TEST(FindModel, FindsByPowerIdAndFallsBackToTheFirstRecord)
{
    DriverCatalogue c(3);
    c[0].PowerID = 5;
    c[0].ModelName = QStringLiteral("Five");
    c[1].PowerID = 12;
    c[1].ModelName = QStringLiteral("Twelve");
    c[2].PowerID = 30;

    int index = -1;
    DriverModel m;
    EXPECT_TRUE(FindModel(c, 12, &m, &index));
    EXPECT_EQ(index, 1);
    EXPECT_EQ(m.ModelName, QStringLiteral("Twelve"));

    // On a miss the call returns false but still points at the first record: index 0 and its
    // model.
    EXPECT_FALSE(FindModel(c, 99, &m, &index));
    EXPECT_EQ(index, 0);
    EXPECT_EQ(m.ModelName, QStringLiteral("Five"));

    index = -1;
    EXPECT_TRUE(FindModel(c, 30, &index));
    EXPECT_EQ(index, 2);
    EXPECT_TRUE(FindModel(c, 5, &m));
    EXPECT_EQ(m.PowerID, 5);

    // Should a catalogue ever hold a PowerID twice, the last record answers.
    c[2].PowerID = 12;
    EXPECT_TRUE(FindModel(c, 12, &index));
    EXPECT_EQ(index, 2);

    // An empty catalogue leaves the record alone.
    m = DriverModel::unresolved();
    // With no records there is nothing to fall back on, so the model passed in keeps its value.
    EXPECT_FALSE(FindModel(DriverCatalogue(), 5, &m, &index));
    EXPECT_EQ(m, DriverModel::unresolved());
}

TEST_F(CatalogueTest, LookupModelInFile)
{
    // The file mixes a model without PowerID, a repeated 12, a 3-wire PowerID, and a model after
    // the closing 0.
    write(QStringLiteral("Driver.kv"),
          Catalogue({Element(30, "M30"), "{\"ModelName\":\"NoId\"}", Element(12, "M12", ",\"ISP_Enable\":true"),
                     Element(12, "Later12"), Element(1005, "Three"), Element(0, "End"), Element(40, "Hidden")}));
    DriverModel m;
    // The element without a PowerID does not stop this lookup, unlike LoadCatalogue, and the first
    // 12 in the file answers, not Later12.
    EXPECT_TRUE(LookupModelInFile(12, &m, prompts));
    EXPECT_EQ(m.PowerID, 12);
    EXPECT_EQ(m.ModelName, QStringLiteral("M12"));
    EXPECT_EQ(m.MaxOutputCurrent, 1050);
    EXPECT_EQ(m.ShowTemperatureEvent, 1);
    // M12 sets ISP_Enable in the file, yet the lookup reads it as 0.
    EXPECT_EQ(m.IspEnable, 0);

    EXPECT_TRUE(LookupModelInFile(1005, &m, prompts));  // no range restriction
    EXPECT_EQ(m.ModelName, QStringLiteral("Three"));

    // 40 lies after the closing 0 and 77 is absent; both reset the model to the unresolved record
    // without any prompt.
    for (uint16_t missing : {uint16_t(40), uint16_t(77)}) {
        EXPECT_FALSE(LookupModelInFile(missing, &m, prompts));
        EXPECT_EQ(m, DriverModel::unresolved());
        EXPECT_EQ(m.PowerID, 0xFFFF);
        EXPECT_EQ(m.ModelName, QStringLiteral("Unknow"));
    }
    EXPECT_TRUE(prompts.messages().isEmpty());

    // Only a missing file brings a message.
    QFile::remove(path(QStringLiteral("Driver.kv")));
    EXPECT_FALSE(LookupModelInFile(12, &m, prompts));
    EXPECT_EQ(prompts.lastMessage(), QStringLiteral("Driver Info file not found!"));
}

// A download passes only when the last element is PowerID 0 and no earlier one is; 65536 reads as
// 0, and 0 before the end is refused. Every element must be an object with a non-negative numeric
// PowerID, and the Vendor must match exactly; comments before the JSON are accepted.
TEST(CheckDownloadedCatalogue, AcceptsOnlyAWholeCatalogueEndingInPowerIdZero)
{
    const std::string end = "{\"PowerID\":0}";
    const struct {
        const char* name;
        QByteArray bytes;
        bool ok;
    } cases[] = {
        {"shipped shape", Catalogue({Element(1, "M1"), Element(1000, "M1000"), end}), true},
        {"comments", "// new models\n" + Catalogue({Element(1, "M1"), end}), true},
        {"only the closing element", Catalogue({end}), true},
        {"65536 counts as 0", Catalogue({Element(1, "M1"), "{\"PowerID\":65536}"}), true},
        {"no closing 0", Catalogue({Element(1, "M1"), Element(2, "M2")}), false},
        {"0 before the end", Catalogue({Element(1, "M1"), end, Element(2, "M2"), end}), false},
        {"65536 before the end", Catalogue({"{\"PowerID\":65536}", Element(1, "M1"), end}), false},
        {"element without PowerID", Catalogue({"{\"ModelName\":\"x\"}", end}), false},
        {"element not an object", Catalogue({"7", end}), false},
        {"PowerID a string", Catalogue({"{\"PowerID\":\"1\"}", end}), false},
        {"PowerID negative", Catalogue({"{\"PowerID\":-1}", end}), false},
        {"vendor case", Catalogue({Element(1, "M1"), end}, "korvani"), false},
        {"empty SubFolder", Catalogue({}), false},
        {"empty", QByteArray(), false},
        {"not JSON", QByteArray("<html>404</html>"), false},
        {"root an array", QByteArray("[]"), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CheckDownloadedCatalogue(c.bytes), c.ok) << c.name;

    // The size limit: 1 MiB passes, one byte more does not.
    QByteArray big = Catalogue({Element(1, "M1"), end});
    // The padding brings the text to exactly kMaxCatalogueBytes.
    big.append(QByteArray(kMaxCatalogueBytes - big.size(), ' '));
    EXPECT_TRUE(CheckDownloadedCatalogue(big));
    big.append(' ');
    EXPECT_FALSE(CheckDownloadedCatalogue(big));
}

// A download passes only when it loads for both families as the loader reads it and every model
// holds values a driver can have: a catalogue that passes can never empty the model lists or
// offer a driver a setting out of its reach.
TEST(CheckDownloadedCatalogue, RefusesWhatTheLoaderCannotReadAndImplausibleValues)
{
    const std::string end = "{\"PowerID\":0}";
    // Replaces the first occurrence of one key and value in a default element; an empty
    // replacement removes the key together with its comma, as in the missing-minimum-current case.
    const auto model = [](const std::string& replace, const std::string& with, int powerId = 1) {
        std::string e = Element(powerId, "KV-040W-4W");
        const size_t at = e.find(replace);
        return e.replace(at, replace.size(), with);
    };
    const struct {
        const char* name;
        std::string element;
        bool ok;
    } cases[] = {
        {"plain 4-wire model", Element(1, "KV-040W-4W"), true},
        {"3-wire model with its flags",
         Element(1000, "KV-075W-3W", ",\"ISP_Enable\":true,\"OTP_Enable\":false,\"CLO_Enable\":1"), true},
        {"limits 0 and 100",
         model("\"MinOutPutPercent_MinLimit\":1.0,\"MinOutPutPercent_MaxLimit\":10.0",
               "\"MinOutPutPercent_MinLimit\":0,\"MinOutPutPercent_MaxLimit\":100"),
         true},
        {"voltage a string", model("\"MaxOutVoltage_V\":54", "\"MaxOutVoltage_V\":\"54\""), false},
        {"voltage 0", model("\"MaxOutVoltage_V\":54", "\"MaxOutVoltage_V\":0"), false},
        {"voltage above 1000", model("\"MaxOutVoltage_V\":54", "\"MaxOutVoltage_V\":1001"), false},
        {"current 60000 mA", model("\"MaxOutputCurrent_mA\":1050", "\"MaxOutputCurrent_mA\":60000"), false},
        {"current 65536 + 500 (truncates to 500)",
         model("\"MaxOutputCurrent_mA\":1050", "\"MaxOutputCurrent_mA\":66036"), false},
        {"current a fraction", model("\"MaxOutputCurrent_mA\":1050", "\"MaxOutputCurrent_mA\":1050.5"), false},
        {"minimum current above maximum", model("\"MinOutputCurrent_mA\":350", "\"MinOutputCurrent_mA\":2000"), false},
        {"minimum current missing", model("\"MinOutputCurrent_mA\":350,", ""), false},
        {"percent limit above 100", model("\"MinOutPutPercent_MaxLimit\":10.0", "\"MinOutPutPercent_MaxLimit\":150"),
         false},
        {"percent limit negative", model("\"MinOutPutPercent_MinLimit\":1.0", "\"MinOutPutPercent_MinLimit\":-1"),
         false},
        {"percent limits reversed", model("\"MinOutPutPercent_MinLimit\":1.0", "\"MinOutPutPercent_MinLimit\":20"),
         false},
        {"flag a string", model("\"ONTime\":true", "\"ONTime\":\"yes\""), false},
        {"flag 2", model("\"ONTime\":true", "\"ONTime\":2"), false},
        {"name a number", model("\"ModelName\":\"KV-040W-4W\"", "\"ModelName\":40"), false},
        {"name empty", model("\"ModelName\":\"KV-040W-4W\"", "\"ModelName\":\"  \""), false},
        {"name of 64 characters", model("KV-040W-4W", std::string(64, 'M')), true},
        {"name of 65 characters", model("KV-040W-4W", std::string(65, 'M')), false},
        {"name with a line break", model("KV-040W-4W", "KV\\nX"), false},
        {"3-wire flag a string", Element(1000, "KV-075W-3W", ",\"CLO_Enable\":\"on\""), false},
        {"PowerID above 16 bits", Element(65537, "M"), false},
    };
    for (const auto& c : cases) {
        // Each case sits between a valid 4-wire model and the closing element, so only the case's
        // own element can decide the result.
        const QByteArray bytes = Catalogue({Element(5, "KV-100W-4W"), c.element, end});
        QString why;
        EXPECT_EQ(CheckDownloadedCatalogue(bytes, &why), c.ok) << c.name;
        // A reason is given exactly when the check fails; a passing catalogue leaves why empty.
        EXPECT_EQ(why.isEmpty(), c.ok) << c.name << ": " << why.toStdString();
    }
}
