/*
 * Keeps saved driver parameter sets in one JSON file: an object with a member per model name, each
 * holding an array of entry objects whose descriptions are unique within that model. Adding,
 * renaming and deleting each read the whole file, change the parsed tree in memory and write it
 * back atomically only once every check has passed, reporting through Prompts. Listing converts
 * every entry strictly into DatabaseEntry values. A list row is found again by its position and
 * description, so a row whose entry has moved or become ambiguous is refused rather than changed.
 */
#include "core/data/ConfigDatabase.h"

#include "core/app/Clock.h"
#include "core/app/Prompts.h"
#include "core/data/Fields4w.h"
#include "core/data/JsonText.h"
#include "core/data/LotRecord.h"
#include "core/data/ModuleDirectory.h"
#include "core/data/SafeFile.h"
#include "core/data/TextCodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <optional>

namespace {

// About 20,000 entries (5,000 take some 2 MB). Parsing takes several times the
// file's size in memory, so a far larger file is refused as unreadable.
constexpr qint64 kMaxDatabaseBytes = 8 * 1024 * 1024;

const QString kFormatError = QStringLiteral("Database format error!");
const QString kNoConfiguration = QStringLiteral("None Configuration in database!");
const QString kReadError = QStringLiteral("Failed to read database file!");

// Model members are keyed by the bytes ToGbk gives for the name, so every lookup and insert must
// go through this function to match.
std::string Key(const QString& text) { return ToGbk(text).toStdString(); }

const Json::Value* Member(const Json::Value& root, const std::string& key)
{
    // A non-object yields null instead of throwing, and the lookup never inserts a key, unlike the
    // non-const operator[].
    return root.isObject() ? root.find(key.data(), key.data() + key.size()) : nullptr;
}

bool SameDescription(const Json::Value& entry, const Json::Value& description)
{
    // JSON values are compared, so an entry with no Description, or one holding a number, never
    // matches a string.
    const Json::Value* d = Member(entry, "Description");
    return d && *d == description;
}

// A model's member must be an array of entry objects.
bool IsEntryArray(const Json::Value& v)
{
    // An empty array counts as valid.
    if (!v.isArray())
        return false;
    for (const Json::Value& e : v) {
        if (!e.isObject())
            return false;
    }
    return true;
}

Json::Value EntryJson(const DatabaseEntry& e)
{
    Json::Value v(Json::objectValue);
    v["PowerID"] = e.PowerID;
    v["Description"] = JsonString(e.Description);
    v["GenTime"] = JsonString(e.GenTime);
    v["ModelName"] = JsonString(e.ModelName);
    // Every field from Fields4w is written under its key; EntryFromJson reads the same set back.
    for (const Field4w& f : Fields4w())
        v[f.key] = f.fromEntry(e);
    return v;
}

bool EntryFromJson(const Json::Value& v, DatabaseEntry* out)
{
    DatabaseEntry e;
    // Each helper writes its field only when the member converts, and returns whether it did.
    auto u16 = [&v](const char* key, uint16_t* field) {
        const auto n = JsonToUInt(JsonMember(v, key));
        if (n)
            *field = static_cast<uint16_t>(*n);
        return n.has_value();
    };
    auto text = [&v](const char* key, QString* field) {
        const auto t = JsonToText(JsonMember(v, key));
        if (t)
            *field = *t;
        return t.has_value();
    };
    // Every fixed member and every Fields4w member is required. The first one missing or not
    // convertible rejects the whole entry, and *out is assigned only after all have passed.
    if (!v.isObject() || !u16("PowerID", &e.PowerID) || !text("Description", &e.Description)
        || !text("GenTime", &e.GenTime) || !text("ModelName", &e.ModelName))
        return false;
    for (const Field4w& f : Fields4w()) {
        uint16_t value = 0;
        if (!u16(f.key, &value))
            return false;
        f.toEntry(e, value);
    }
    *out = e;
    return true;
}

// The index of the entry a list row shows (see RenameEntry), if it is still there.
std::optional<Json::ArrayIndex> ChosenEntry(const Json::Value& list, int position, const Json::Value& description)
{
    // The row's position is used only while the entry there still carries the description.
    // Otherwise the description must match exactly one entry. For descriptions [A, B, A], position
    // 1 with A finds B there and then two A entries, so nothing is chosen; position 5 with B gives
    // index 1.
    if (position >= 0 && static_cast<Json::ArrayIndex>(position) < list.size()
        && SameDescription(list[static_cast<Json::ArrayIndex>(position)], description))
        return static_cast<Json::ArrayIndex>(position);
    std::optional<Json::ArrayIndex> found;
    for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
        if (!SameDescription(list[i], description))
            continue;
        if (found)
            return std::nullopt;  // the row cannot tell which one it showed
        found = i;
    }
    return found;
}

// The shared first step of listing, renaming and deleting.
bool CheckDatabasePath(Prompts& prompts)
{
    const QString folder = DatabaseFolder();
    // A missing folder is created, but the file itself must already exist.
    if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder)) {
        prompts.inform(QStringLiteral("Failed to access database directory!"));
        return false;
    }
    if (!QFileInfo::exists(DatabasePath())) {
        prompts.inform(QStringLiteral("Database file not found!"));
        return false;
    }
    return true;
}

// Reads and parses the database for rename, delete and list; the root must be an object.
bool ReadRoot(Json::Value* root, Prompts& prompts)
{
    QByteArray bytes;
    // A file over the 8 MB cap fails here just like an unreadable one.
    if (!ReadWholeFile(DatabasePath(), kMaxDatabaseBytes, &bytes)) {
        prompts.inform(kReadError);
        return false;
    }
    if (!ParseJson(bytes, root) || !root->isObject()) {
        prompts.inform(kFormatError);
        return false;
    }
    return true;
}

// Keeps a database that is about to be replaced next to it under a name of its
// own, so that a damaged or unreadable file is never lost. `bytes` holds the
// content when it could be read; otherwise the file is moved aside.
bool KeepBackup(const QByteArray* bytes, const Clock& clock, QString* error)
{
    const QString base = DatabasePath() + QStringLiteral(".corrupt-")
                         + clock.now().toDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString backup = base;
    // If the name is taken, "-2", "-3" and so on are appended until it is free.
    for (int n = 2; QFileInfo::exists(backup); ++n)
        backup = base + QStringLiteral("-%1").arg(n);
    // With content, a copy is written and the original stays in place for the caller to overwrite.
    // Without content, the file itself is renamed away, which frees the path for a fresh database.
    if (bytes)
        return WriteFileAtomically(backup, *bytes, error);
    if (QFile::rename(DatabasePath(), backup))
        return true;
    if (error)
        *error = QStringLiteral("Cannot move %1 aside to %2").arg(DatabasePath(), backup);
    return false;
}

}  // namespace

DatabaseEntry DatabaseEntry::fromSettings(const DriverModel& model, const DriverParamBlock& block,
                                          const QString& description, const QString& genTime)
{
    DatabaseEntry e;
    e.PowerID = model.PowerID;
    e.Description = description;
    e.GenTime = genTime;
    e.ModelName = model.ModelName;
    e.OutputCurrent = block.OutputCurrent;
    e.CurveSel = block.CurveSel;
    e.MaxDimmerThreshold = block.MaxDimmerThreshold;
    e.MinDimmerThreshold = block.MinDimmerThreshold;
    e.MinOutputPercent = static_cast<uint16_t>(::MinOutputPercent(block.DimField));
    // MinOutputPercent and DimtoOFF are taken out of the packed DimField; applyTo packs them back.
    e.DimtoOFF = DimToOff(block.DimField) ? 1 : 0;
    e.DriverOnThreshold = block.DriverOnThreshold;
    e.DriverOffThreshold = block.DriverOffThreshold;
    return e;
}

DriverParamBlock DatabaseEntry::applyTo(DriverParamBlock block) const
{
    // The block is passed by value, so fields an entry does not hold keep their current values;
    // only bit 0 of DimtoOFF counts.
    block.PowerID = PowerID;
    block.OutputCurrent = OutputCurrent;
    block.CurveSel = CurveSel;
    block.MaxDimmerThreshold = MaxDimmerThreshold;
    block.MinDimmerThreshold = MinDimmerThreshold;
    block.DimField = WithDimToOff(WithMinOutputPercent(block.DimField, MinOutputPercent), (DimtoOFF & 1u) != 0);
    block.DriverOnThreshold = DriverOnThreshold;
    block.DriverOffThreshold = DriverOffThreshold;
    return block;
}

QString DatabaseFolder() { return ModuleDirectory() + QStringLiteral("/Database"); }
QString DatabasePath() { return DatabaseFolder() + QStringLiteral("/Kv_Database.json"); }

bool AddEntry(const DriverModel& model, const DriverParamBlock& settings, const QString& description, Prompts& prompts,
              const Clock& clock)
{
    // The trimmed description is both stored and compared, and an empty one is refused before the
    // disk is touched.
    const QString desc = description.trimmed();
    if (desc.isEmpty()) {
        prompts.inform(QStringLiteral("Please input config description"));
        return false;
    }
    const DatabaseEntry entry = DatabaseEntry::fromSettings(model, settings, desc, FormatDate(clock.now(), true));
    const std::string modelKey = Key(model.ModelName);
    auto failed = [&prompts](const QString& why) {
        prompts.inform(QStringLiteral("Database import Failed: %1").arg(why));
        return false;
    };

    if (!QFileInfo(DatabaseFolder()).isDir() && !QDir().mkpath(DatabaseFolder())) {
        prompts.inform(QStringLiteral("Failed to create database directory"));
        return false;
    }

    Json::Value root(Json::objectValue);
    // An unreadable file is moved aside and an unparseable one is copied aside, and both are then
    // replaced by a fresh root. A parsed null also starts fresh, while a root of any other kind
    // stops the import and leaves the file unchanged.
    if (QFileInfo::exists(DatabasePath())) {
        QByteArray bytes;
        Json::Value existing;
        QString error;
        if (!ReadWholeFile(DatabasePath(), kMaxDatabaseBytes, &bytes, &error)) {
            prompts.inform(QStringLiteral("Failed to read existing file, will create new one."));
            if (!KeepBackup(nullptr, clock, &error))
                return failed(error);
        } else if (std::string parseError; !ParseJson(bytes, &existing, &parseError)) {
            prompts.inform(QStringLiteral("Existing format error, will overwrite."));
            if (!KeepBackup(&bytes, clock, &error))
                return failed(error);
        } else if (!existing.isNull()) {
            if (!existing.isObject())
                return failed(QStringLiteral("the database root is not an object"));
            root = std::move(existing);
        }
    }

    const Json::Value* entries = Member(root, modelKey);
    // An absent or null model member starts a new list. Anything else must be an array of objects
    // in which no entry already uses the description.
    if (entries && !entries->isNull()) {
        if (!IsEntryArray(*entries))
            return failed(QStringLiteral("the entries of %1 are not an array of objects").arg(model.ModelName));
        const Json::Value wanted = JsonString(desc);
        for (const Json::Value& e : *entries) {
            if (SameDescription(e, wanted)) {
                prompts.inform(QStringLiteral("Description has been used, please change another one."));
                return false;
            }
        }
    }
    // This operator[] adds the model member when it is absent, which is why the checks above used
    // Member.
    Json::Value& list = root[modelKey];
    if (list.isNull())
        list = Json::Value(Json::arrayValue);
    list.append(EntryJson(entry));

    QString error;
    // Nothing is written until every check has passed, so a refused import leaves the file as it
    // was.
    if (!WriteFileAtomically(DatabasePath(), StyledJsonBytes(root), &error))
        return failed(error);
    prompts.inform(QStringLiteral("Config import successfully!"));
    return true;
}

bool RenameEntry(const QString& modelName, int position, const QString& oldDescription, const QString& newDescription,
                 Prompts& prompts)
{
    const QString desc = newDescription.trimmed();
    if (desc.isEmpty()) {
        prompts.inform(QStringLiteral("Please input new config description"));
        return false;
    }
    // Only the new text is trimmed before this comparison.
    if (desc == oldDescription) {
        prompts.inform(QStringLiteral("New config description is same as old one"));
        return false;
    }
    Json::Value root;
    if (!CheckDatabasePath(prompts) || !ReadRoot(&root, prompts))
        return false;
    const std::string modelKey = Key(modelName);
    const Json::Value* found = Member(root, modelKey);
    if (!found) {
        prompts.inform(kNoConfiguration);
        return false;
    }
    if (!IsEntryArray(*found)) {
        prompts.inform(kFormatError);
        return false;
    }
    const std::optional<Json::ArrayIndex> chosen = ChosenEntry(*found, position, JsonString(oldDescription));
    // A row that no longer identifies exactly one entry is reported as a missing configuration.
    if (!chosen) {
        prompts.inform(kNoConfiguration);
        return false;
    }
    // Descriptions stay unique within a model, as adding keeps them.
    const Json::Value newValue = JsonString(desc);
    for (const Json::Value& e : *found) {
        if (SameDescription(e, newValue)) {
            prompts.inform(QStringLiteral("Description has been used, please change another one."));
            return false;
        }
    }
    // Only the chosen entry's Description changes; its other members and its place in the list
    // stay the same.
    root[modelKey][*chosen]["Description"] = newValue;
    QString error;
    if (!WriteFileAtomically(DatabasePath(), StyledJsonBytes(root), &error)) {
        prompts.inform(QStringLiteral("Database Rename Failed: %1").arg(error));
        return false;
    }
    prompts.inform(QStringLiteral("Config Rename Successfully!"));
    return true;
}

bool DeleteEntry(const QString& modelName, int position, const QString& description, Prompts& prompts)
{
    Json::Value root;
    if (!CheckDatabasePath(prompts) || !ReadRoot(&root, prompts))
        return false;
    const std::string modelKey = Key(modelName);
    const Json::Value* found = Member(root, modelKey);
    if (!found) {
        prompts.inform(kNoConfiguration);
        return false;
    }
    if (!IsEntryArray(*found)) {
        prompts.inform(kFormatError);
        return false;
    }
    const std::optional<Json::ArrayIndex> chosen = ChosenEntry(*found, position, JsonString(description));
    if (!chosen) {
        prompts.inform(kNoConfiguration);
        return false;
    }
    Json::Value removed;
    // Later entries shift down by one, so row positions after the removed entry no longer match
    // until the list is read again.
    root[modelKey].removeIndex(*chosen, &removed);
    // No error text is requested, so the message carries no reason.
    if (!WriteFileAtomically(DatabasePath(), StyledJsonBytes(root))) {
        prompts.inform(QStringLiteral("Database Delete Failed"));
        return false;
    }
    prompts.inform(QStringLiteral("Config Delete Successfully!"));
    return true;
}

bool ParseDatabaseEntries(const QByteArray& bytes, const QString& modelName, std::vector<DatabaseEntry>* entries,
                          QString* message)
{
    Json::Value root;
    if (!ParseJson(bytes, &root) || !root.isObject()) {
        *message = kFormatError;
        return false;
    }
    const Json::Value* found = Member(root, Key(modelName));
    if (!found) {
        *message = kNoConfiguration;
        return false;
    }
    if (!found->isArray()) {
        *message = kFormatError;
        return false;
    }
    std::vector<DatabaseEntry> out;
    out.reserve(found->size());
    // Unlike rename and delete, each element is converted in full, so one malformed entry fails
    // the whole listing; *entries is replaced only on success.
    for (const Json::Value& v : *found) {
        DatabaseEntry e;
        if (!EntryFromJson(v, &e)) {
            *message = kFormatError;
            return false;
        }
        out.push_back(std::move(e));
    }
    *entries = std::move(out);
    return true;
}

bool ListEntries(const QString& modelName, std::vector<DatabaseEntry>* entries, Prompts& prompts)
{
    if (!CheckDatabasePath(prompts))
        return false;
    // The folder and file checks come first; then the reading of ReadDatabaseListing runs, and its
    // message is shown on failure.
    DatabaseListing listing = ReadDatabaseListing(DatabasePath(), modelName);
    if (!listing.ok) {
        prompts.inform(listing.message);
        return false;
    }
    *entries = std::move(listing.entries);
    return true;
}

bool CheckDatabaseFile(Prompts& prompts) { return CheckDatabasePath(prompts); }

DatabaseListing ReadDatabaseListing(const QString& path, const QString& modelName)
{
    DatabaseListing listing;
    QByteArray bytes;
    // An unreadable or oversized file gives kReadError; otherwise ok and the message come from
    // ParseDatabaseEntries.
    if (!ReadWholeFile(path, kMaxDatabaseBytes, &bytes))
        listing.message = kReadError;
    else
        listing.ok = ParseDatabaseEntries(bytes, modelName, &listing.entries, &listing.message);
    return listing;
}
