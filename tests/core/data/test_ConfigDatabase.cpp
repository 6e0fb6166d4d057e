/*
 * Tests the JSON database of saved driver configurations kept at Database/Kv_Database.json under
 * the test data root. The fixture adds entries through AddEntry with PowerID 5 and a fixed clock,
 * so timestamps and backup names repeat from run to run. It lists descriptions through ListEntries
 * and finds backup copies by name pattern. The tests pin down the exact file bytes and the
 * per-model uniqueness of descriptions. They also cover how corrupt or unreadable files are set
 * aside, that every write replaces the file, how rename and delete pick an entry, how malformed
 * files are refused, and that Chinese text is stored as GBK.
 */
#include "DataRoot.h"

#include "core/app/Clock.h"
#include "core/data/ConfigDatabase.h"
#include "core/data/TextCodec.h"
#include "support/FixedClock.h"
#include "support/RecordingPrompts.h"

#include <QStringList>

#include <unistd.h>

namespace {

// Relative to the data root; every test reads and writes the database through this path.
const QString kDb = QStringLiteral("Database/Kv_Database.json");

DriverModel Model(uint16_t id, const QString& name)
{
    DriverModel m;
    m.PowerID = id;
    m.ModelName = name;
    return m;
}

// Only the current varies between calls, so entries sharing a description can still be told apart
// by OutputCurrent[0].
DriverParamBlock Settings(uint16_t current = 700)
{
    DriverParamBlock b;
    b.OutputCurrent = {current, current};
    b.CurveSel = 1;
    b.MaxDimmerThreshold = 890;
    b.MinDimmerThreshold = 100;
    // The file shows these bits as "MinOutputPercent" 25 and "DimtoOFF" 1 rather than as one raw
    // field.
    b.DimField = WithDimToOff(WithMinOutputPercent(0xF800, 25), true);
    b.DriverOnThreshold = 70;
    b.DriverOffThreshold = 50;
    return b;
}

class DatabaseTest : public DataRootTest {
protected:
    // Every entry gets PowerID 5 and the fixture's prompts and clock; the result is AddEntry's own
    // success flag.
    bool add(const QString& model, const QString& description, uint16_t current = 700)
    {
        return AddEntry(Model(5, model), Settings(current), description, prompts, clock);
    }
    // Entries come back in stored order. A failed ListEntries, for a missing model or an
    // unreadable file alike, yields an empty vector, so callers cannot tell these apart.
    std::vector<QString> descriptions(const QString& model)
    {
        std::vector<DatabaseEntry> entries;
        std::vector<QString> out;
        if (ListEntries(model, &entries, prompts)) {
            for (const auto& e : entries)
                out.push_back(e.Description);
        }
        return out;
    }
    // Only names with the corrupt- suffix count, so the live database file never shows up here.
    QStringList backups() const
    {
        return QDir(path(QStringLiteral("Database"))).entryList({QStringLiteral("Kv_Database.json.corrupt-*")});
    }

    RecordingPrompts prompts;
    // The fixed time feeds both the "GenTime" value written into entries and the suffix of backup
    // file names.
    FixedClock clock{QDateTime(QDate(2025, 3, 7), QTime(10, 15, 0))};
};

}  // namespace

// The description is trimmed before it is stored. Keys are sorted alphabetically, indented with
// tabs and separated by " : ". The model key is followed by a newline before its array, and
// GenTime writes the month without a leading zero but pads the day.
TEST_F(DatabaseTest, FileLayoutIsExact)
{
    ASSERT_TRUE(add(QStringLiteral("ModelX"), QStringLiteral("  Warehouse A ")));
    EXPECT_EQ(prompts.messages(), QStringList{QStringLiteral("Config import successfully!")});
    EXPECT_EQ(read(kDb).toStdString(),
              "{\n"
              "\t\"ModelX\" : \n"
              "\t[\n"
              "\t\t{\n"
              "\t\t\t\"CurveSel\" : 1,\n"
              "\t\t\t\"Description\" : \"Warehouse A\",\n"
              "\t\t\t\"DimtoOFF\" : 1,\n"
              "\t\t\t\"DriverOffThreshold_x10mV\" : 50,\n"
              "\t\t\t\"DriverOnThreshold_x10mV\" : 70,\n"
              "\t\t\t\"GenTime\" : \"2025-3-07 10:15:00\",\n"
              "\t\t\t\"MaxDimmerThreshold_x10mV\" : 890,\n"
              "\t\t\t\"MinDimmerThreshold_x10mV\" : 100,\n"
              "\t\t\t\"MinOutputPercent\" : 25,\n"
              "\t\t\t\"ModelName\" : \"ModelX\",\n"
              "\t\t\t\"OutputCurrent_x1mA[0]\" : 700,\n"
              "\t\t\t\"OutputCurrent_x1mA[1]\" : 700,\n"
              "\t\t\t\"PowerID\" : 5\n"
              "\t\t}\n"
              "\t]\n"
              "}\n");

    std::vector<DatabaseEntry> entries;
    ASSERT_TRUE(ListEntries(QStringLiteral("ModelX"), &entries, prompts));
    ASSERT_EQ(entries.size(), 1u);
    // Equality with fromSettings shows that the entry records only the model, the settings, the
    // trimmed description and the clock's timestamp.
    EXPECT_EQ(entries[0],
              DatabaseEntry::fromSettings(Model(5, QStringLiteral("ModelX")), Settings(), QStringLiteral("Warehouse A"),
                                          QStringLiteral("2025-3-07 10:15:00")));
    // The target starts with DimField 0xF800, and applyTo must still give settings that
    // SameSettings4w matches against the originals.
    DriverParamBlock target;
    target.DimField = 0xF800;
    EXPECT_TRUE(SameSettings4w(entries[0].applyTo(target), Settings()));
}

// A duplicate is refused even though its current (900) differs, and the file stays byte-identical.
// The same text under another model, or in other letter case, is accepted. A description of only
// spaces gets its own prompt.
TEST_F(DatabaseTest, DescriptionsAreUniquePerModelAndCaseSensitive)
{
    ASSERT_TRUE(add(QStringLiteral("ModelX"), QStringLiteral("Warehouse A")));
    const QByteArray before = read(kDb);
    prompts.clear();
    EXPECT_FALSE(add(QStringLiteral("ModelX"), QStringLiteral("Warehouse A"), 900));
    EXPECT_EQ(prompts.messages(), QStringList{QStringLiteral("Description has been used, please change another one.")});
    EXPECT_EQ(read(kDb), before);

    EXPECT_TRUE(add(QStringLiteral("ModelY"), QStringLiteral("Warehouse A")));
    EXPECT_TRUE(add(QStringLiteral("ModelX"), QStringLiteral("warehouse a")));
    // The order listed is the order added.
    EXPECT_EQ(descriptions(QStringLiteral("ModelX")),
              (std::vector<QString>{QStringLiteral("Warehouse A"), QStringLiteral("warehouse a")}));
    EXPECT_EQ(descriptions(QStringLiteral("ModelY")), std::vector<QString>{QStringLiteral("Warehouse A")});

    prompts.clear();
    EXPECT_FALSE(add(QStringLiteral("ModelX"), QStringLiteral("   ")));
    EXPECT_EQ(prompts.messages(), QStringList{QStringLiteral("Please input config description")});
}

// An unparsable file is reported, then replaced by a database holding only the new entry. The old
// bytes survive in a backup named after the clock's time.
TEST_F(DatabaseTest, CorruptDatabaseIsKeptAsBackupBeforeItIsReplaced)
{
    write(kDb, "{");
    ASSERT_TRUE(add(QStringLiteral("ModelX"), QStringLiteral("Warehouse A")));
    EXPECT_EQ(prompts.messages(), (QStringList{QStringLiteral("Existing format error, will overwrite."),
                                               QStringLiteral("Config import successfully!")}));
    EXPECT_EQ(descriptions(QStringLiteral("ModelX")), std::vector<QString>{QStringLiteral("Warehouse A")});
    // A single "Description" key shows that nothing from the broken file was merged into the new
    // one.
    EXPECT_EQ(read(kDb).count("\"Description\""), 1);

    ASSERT_EQ(backups(), QStringList{QStringLiteral("Kv_Database.json.corrupt-20250307-101500")});
    EXPECT_EQ(read(QStringLiteral("Database/") + backups().front()), QByteArray("{"));

    // A second damaged file in the same second gets a backup of its own.
    write(kDb, "[1,");
    // With the clock unchanged, the second backup gets a "-2" suffix instead of overwriting the
    // first.
    ASSERT_TRUE(add(QStringLiteral("ModelX"), QStringLiteral("Warehouse B")));
    EXPECT_EQ(backups().size(), 2);
    EXPECT_EQ(read(QStringLiteral("Database/Kv_Database.json.corrupt-20250307-101500-2")), QByteArray("[1,"));
}

// A directory at the database path makes reading fail. The add still succeeds, and the whole
// directory, contents included, is renamed to a backup name.
TEST_F(DatabaseTest, UnreadableDatabaseIsMovedAsideNotDestroyed)
{
    // A folder where the file should be cannot be read.
    QDir().mkpath(path(kDb));
    write(kDb + QStringLiteral("/inside.txt"), "keep me");
    ASSERT_TRUE(add(QStringLiteral("ModelX"), QStringLiteral("Warehouse A")));
    EXPECT_EQ(prompts.messages().front(), QStringLiteral("Failed to read existing file, will create new one."));
    ASSERT_EQ(backups().size(), 1);
    EXPECT_EQ(read(QStringLiteral("Database/") + backups().front() + QStringLiteral("/inside.txt")),
              QByteArray("keep me"));
    EXPECT_EQ(descriptions(QStringLiteral("ModelX")), std::vector<QString>{QStringLiteral("Warehouse A")});
}

TEST_F(DatabaseTest, FileIsReplacedNotRewrittenInPlace)
{
    ASSERT_TRUE(add(QStringLiteral("ModelX"), QStringLiteral("Warehouse A")));
    const QByteArray before = read(kDb);
    // A second name for the same file: truncating and rewriting it in place
    // would change both names; replacing it leaves the old bytes behind the link.
    const QString link = path(QStringLiteral("old-link.json"));
    // POSIX link() returns 0 when the second name is created. The link lives at the root, outside
    // the Database folder checked at the end.
    ASSERT_EQ(::link(QFile::encodeName(path(kDb)).constData(), QFile::encodeName(link).constData()), 0);

    ASSERT_TRUE(add(QStringLiteral("ModelX"), QStringLiteral("Warehouse B")));
    // Arguments are model, row position, current description, new description; the new name "C" is
    // then deleted by description at row 1.
    ASSERT_TRUE(RenameEntry(QStringLiteral("ModelX"), 1, QStringLiteral("Warehouse B"), QStringLiteral("C"), prompts));
    ASSERT_TRUE(DeleteEntry(QStringLiteral("ModelX"), 1, QStringLiteral("C"), prompts));
    // The link still holds the first version after an add, a rename and a delete, so each of the
    // three wrote a new file rather than truncating the old one.
    EXPECT_EQ(read(QStringLiteral("old-link.json")), before);
    EXPECT_EQ(descriptions(QStringLiteral("ModelX")), std::vector<QString>{QStringLiteral("Warehouse A")});
    // No temporary files are left behind.
    EXPECT_EQ(QDir(path(QStringLiteral("Database"))).entryList(QDir::Files),
              QStringList{QStringLiteral("Kv_Database.json")});
}

// The checks run in this order: the new text equal to the old after trimming, then a blank new
// text, then the database file missing. The first two fail even with no file present.
TEST_F(DatabaseTest, RenameAndDelete)
{
    // Renaming to the same text is refused before the file is even looked for.
    EXPECT_FALSE(RenameEntry(QStringLiteral("ModelX"), 0, QStringLiteral("A"), QStringLiteral(" A "), prompts));
    EXPECT_EQ(prompts.messages(), QStringList{QStringLiteral("New config description is same as old one")});
    prompts.clear();
    EXPECT_FALSE(RenameEntry(QStringLiteral("ModelX"), 0, QStringLiteral("A"), QStringLiteral(" "), prompts));
    EXPECT_EQ(prompts.messages(), QStringList{QStringLiteral("Please input new config description")});
    prompts.clear();
    EXPECT_FALSE(RenameEntry(QStringLiteral("ModelX"), 0, QStringLiteral("A"), QStringLiteral("B"), prompts));
    EXPECT_EQ(prompts.messages(), QStringList{QStringLiteral("Database file not found!")});

    ASSERT_TRUE(add(QStringLiteral("ModelX"), QStringLiteral("A")));
    ASSERT_TRUE(add(QStringLiteral("ModelX"), QStringLiteral("B")));
    ASSERT_TRUE(add(QStringLiteral("ModelY"), QStringLiteral("A")));
    prompts.clear();
    // Row 0 of ModelX is renamed and trimmed to "Renamed"; ModelY's own "A" is untouched.
    ASSERT_TRUE(RenameEntry(QStringLiteral("ModelX"), 0, QStringLiteral("A"), QStringLiteral(" Renamed "), prompts));
    EXPECT_EQ(prompts.messages(), QStringList{QStringLiteral("Config Rename Successfully!")});
    EXPECT_EQ(descriptions(QStringLiteral("ModelX")),
              (std::vector<QString>{QStringLiteral("Renamed"), QStringLiteral("B")}));
    EXPECT_EQ(descriptions(QStringLiteral("ModelY")), std::vector<QString>{QStringLiteral("A")});

    // A name another entry of the model has would make two entries answer to
    // it: a later rename or delete of one would hit the other. Refused, the
    // file untouched; other models and letter case do not count.
    prompts.clear();
    const QByteArray before = read(kDb);
    // " Renamed" trims to the name row 0 already has, so it clashes.
    EXPECT_FALSE(RenameEntry(QStringLiteral("ModelX"), 1, QStringLiteral("B"), QStringLiteral(" Renamed"), prompts));
    EXPECT_EQ(prompts.messages(), QStringList{QStringLiteral("Description has been used, please change another one.")});
    EXPECT_EQ(read(kDb), before);
    prompts.clear();
    // ModelY may reuse "Renamed", and "renamed" differs in case. Renaming back to "B" works
    // because no other ModelX entry has that name any more.
    ASSERT_TRUE(RenameEntry(QStringLiteral("ModelY"), 0, QStringLiteral("A"), QStringLiteral("Renamed"), prompts));
    ASSERT_TRUE(RenameEntry(QStringLiteral("ModelX"), 1, QStringLiteral("B"), QStringLiteral("renamed"), prompts));
    ASSERT_TRUE(RenameEntry(QStringLiteral("ModelX"), 1, QStringLiteral("renamed"), QStringLiteral("B"), prompts));
    EXPECT_EQ(descriptions(QStringLiteral("ModelX")),
              (std::vector<QString>{QStringLiteral("Renamed"), QStringLiteral("B")}));

    prompts.clear();
    // An unknown model gives the same message for rename and for delete.
    EXPECT_FALSE(RenameEntry(QStringLiteral("ModelZ"), 0, QStringLiteral("A"), QStringLiteral("B"), prompts));
    EXPECT_FALSE(DeleteEntry(QStringLiteral("ModelZ"), 0, QStringLiteral("A"), prompts));
    EXPECT_EQ(prompts.messages(), QStringList(2, QStringLiteral("None Configuration in database!")));

    prompts.clear();
    ASSERT_TRUE(DeleteEntry(QStringLiteral("ModelX"), 0, QStringLiteral("Renamed"), prompts));
    EXPECT_EQ(prompts.messages(), QStringList{QStringLiteral("Config Delete Successfully!")});
    EXPECT_EQ(descriptions(QStringLiteral("ModelX")), std::vector<QString>{QStringLiteral("B")});
    // Deleting the last entry keeps the model key with an empty array. The trailing comma shows
    // another model's key still follows it.
    ASSERT_TRUE(DeleteEntry(QStringLiteral("ModelX"), 0, QStringLiteral("B"), prompts));
    EXPECT_TRUE(read(kDb).contains("\t\"ModelX\" : [],\n"));
    EXPECT_TRUE(descriptions(QStringLiteral("ModelX")).empty());
}

// The table shows how an entry is chosen. The entry at the row is taken when its description
// matches. Otherwise the single entry with that description is taken, even at an out-of-range row
// such as 5. When two entries match, or none does, the call is refused and the file is left
// unchanged.
TEST_F(DatabaseTest, RenameAndDeleteTakeTheEntryOfTheRow)
{
    // Two entries named alike, as files of earlier versions can hold them.
    ASSERT_TRUE(add(QStringLiteral("ModelX"), QStringLiteral("A"), 700));
    ASSERT_TRUE(add(QStringLiteral("ModelX"), QStringLiteral("twin"), 1050));
    ASSERT_TRUE(add(QStringLiteral("ModelX"), QStringLiteral("B"), 350));
    // Editing the bytes directly gets past AddEntry's uniqueness check, making the second entry
    // (1050 mA) a twin of the first (700 mA).
    write(kDb, read(kDb).replace("\"twin\"", "\"A\""));
    auto stored = [this] {
        std::vector<DatabaseEntry> entries;
        QStringList out;
        if (ListEntries(QStringLiteral("ModelX"), &entries, prompts)) {
            for (const auto& e : entries)
                out << QStringLiteral("%1/%2").arg(e.Description).arg(e.OutputCurrent[0]);
        }
        return out;
    };
    const struct {
        const char* what;
        bool rename;  // else delete
        int position;
        const char* description;
        bool done;
        QStringList after;
    } cases[] = {
        {"rename second twin", true, 1, "A", true, {"A/700", "C/1050", "B/350"}},
        {"rename first twin", true, 0, "A", true, {"C/700", "A/1050", "B/350"}},
        {"delete second twin", false, 1, "A", true, {"A/700", "B/350"}},
        {"delete first twin", false, 0, "A", true, {"A/1050", "B/350"}},
        // The file changed since the row was listed: the one entry so named.
        {"rename moved entry", true, 0, "B", true, {"A/700", "A/1050", "C/350"}},
        {"delete moved entry", false, 5, "B", true, {"A/700", "A/1050"}},
        // ... but not when the row could mean either of two.
        {"rename moved twin", true, 2, "A", false, {"A/700", "A/1050", "B/350"}},
        {"delete moved twin", false, -1, "A", false, {"A/700", "A/1050", "B/350"}},
        {"rename missing", true, 2, "gone", false, {"A/700", "A/1050", "B/350"}},
        {"delete missing", false, 2, "gone", false, {"A/700", "A/1050", "B/350"}},
    };
    // Every case starts again from this snapshot, so the cases do not depend on each other.
    const QByteArray twins = read(kDb);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write(kDb, twins);
        prompts.clear();
        const QString description = QString::fromLatin1(c.description);
        const bool done =
            c.rename ? RenameEntry(QStringLiteral("ModelX"), c.position, description, QStringLiteral("C"), prompts)
                     : DeleteEntry(QStringLiteral("ModelX"), c.position, description, prompts);
        EXPECT_EQ(done, c.done);
        if (c.done) {
            EXPECT_EQ(prompts.messages(), QStringList{c.rename ? QStringLiteral("Config Rename Successfully!")
                                                               : QStringLiteral("Config Delete Successfully!")});
        } else {
            // A refused case must leave the file byte-identical as well as report the message.
            EXPECT_EQ(prompts.messages(), QStringList{QStringLiteral("None Configuration in database!")});
            EXPECT_EQ(read(kDb), twins);
        }
        EXPECT_EQ(stored(), c.after);
    }
}

// Listing each malformed file fails with "Database format error!"; a file that only lacks the
// model gets "None Configuration in database!". Rename's result goes unchecked, delete must fail,
// and the bytes stay unchanged in every case but one.
TEST_F(DatabaseTest, MalformedDatabaseIsReportedAndLeftAlone)
{
    const struct {
        const char* what;
        QByteArray bytes;
        const char* listMessage;
    } cases[] = {
        {"syntax", "{", "Database format error!"},
        {"root array", "[]", "Database format error!"},
        {"model string", "{\"ModelX\":\"x\"}", "Database format error!"},
        {"entry number", "{\"ModelX\":[5]}", "Database format error!"},
        {"current string", "{\"ModelX\":[{\"Description\":\"A\",\"OutputCurrent_x1mA[0]\":\"700\"}]}",
         "Database format error!"},
        {"description number", "{\"ModelX\":[{\"Description\":5}]}", "Database format error!"},
        {"other model", "{\"ModelY\":[]}", "None Configuration in database!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write(kDb, c.bytes);
        prompts.clear();
        std::vector<DatabaseEntry> entries;
        EXPECT_FALSE(ListEntries(QStringLiteral("ModelX"), &entries, prompts));
        EXPECT_EQ(prompts.messages(), QStringList{QString::fromLatin1(c.listMessage)});
        RenameEntry(QStringLiteral("ModelX"), 0, QStringLiteral("A"), QStringLiteral("B"), prompts);
        EXPECT_FALSE(DeleteEntry(QStringLiteral("ModelX"), 0, QStringLiteral("A"), prompts));
        // Renaming looks at descriptions only: the entry with a current in
        // text is still found and renamed.
        if (std::string(c.what) != "current string") {
            EXPECT_EQ(read(kDb), c.bytes);
        }
    }

    // Adding to a parsable database of the wrong shape fails and writes nothing.
    for (const QByteArray& bytes :
         {QByteArray("[]"), QByteArray("{\"ModelX\":\"x\"}"), QByteArray("{\"ModelX\":[5]}")}) {
        write(kDb, bytes);
        prompts.clear();
        EXPECT_FALSE(add(QStringLiteral("ModelX"), QStringLiteral("A")));
        EXPECT_TRUE(prompts.lastMessage().startsWith(QStringLiteral("Database import Failed: ")));
        EXPECT_EQ(read(kDb), bytes);
    }
}

// The model key and the description are written as the bytes ToGbk produces. Listing decodes them
// back, and the duplicate check still matches after the round trip.
TEST_F(DatabaseTest, ChineseModelNamesAreStoredInGbk)
{
    const QString name = QStringLiteral("驱动器-100W");
    const QString desc = QStringLiteral("仓库 A");
    ASSERT_TRUE(add(name, desc));
    const QByteArray bytes = read(kDb);
    EXPECT_TRUE(bytes.contains(QByteArray(QByteArray("\t\"") + ToGbk(name) + "\" : \n")));
    EXPECT_TRUE(bytes.contains(ToGbk(desc)));
    EXPECT_EQ(descriptions(name), std::vector<QString>{desc});
    EXPECT_FALSE(add(name, desc));
}
