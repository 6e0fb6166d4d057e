#pragma once

#include "core/data/DriverCatalogue.h"
#include "core/data/DriverParamBlock.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <vector>

class Clock;
class Prompts;

// The configuration database: named 4-wire configurations per model in
// <data root>/Database/Kv_Database.json. The root object maps model names to
// arrays of entries in the order they were added. Every operation reads the
// whole file, changes it in memory and replaces the file atomically.

struct DatabaseEntry {
    uint16_t PowerID = 0;
    QString Description;  // unique within its model (exact comparison)
    QString GenTime;      // "%d-%d-%02d %02d:%02d:%02d"
    QString ModelName;
    std::array<uint16_t, 2> OutputCurrent{};  // mA
    uint16_t CurveSel = 0;
    uint16_t MaxDimmerThreshold = 0;  // 10 mV
    uint16_t MinDimmerThreshold = 0;  // 10 mV
    uint16_t MinOutputPercent = 0;    // 0.1 %
    uint16_t DimtoOFF = 0;            // 0 or 1
    uint16_t DriverOnThreshold = 0;   // 10 mV
    uint16_t DriverOffThreshold = 0;  // 10 mV

    static DatabaseEntry fromSettings(const DriverModel& model, const DriverParamBlock& block,
                                      const QString& description, const QString& genTime);
    // The block with the entry's settings (PowerID, currents, profile,
    // thresholds, minimum output and dim to off) put in.
    DriverParamBlock applyTo(DriverParamBlock block) const;

    bool operator==(const DatabaseEntry&) const = default;
};

QString DatabaseFolder();  // <data root>/Database
QString DatabasePath();    // <data root>/Database/Kv_Database.json

// Adds an entry for the model. Messages: "Please input config description",
// "Failed to create database directory", "Description has been used, please
// change another one.", "Existing format error, will overwrite." (the damaged
// file is first kept next to it as Kv_Database.json.corrupt-<time>),
// "Failed to read existing file, will create new one." (the unreadable file is
// moved aside the same way), "Database import Failed: %s", "Config import successfully!".
bool AddEntry(const DriverModel& model, const DriverParamBlock& settings, const QString& description, Prompts& prompts,
              const Clock& clock);

// Rename and delete act on the entry a list row shows: `position` is the row,
// i.e. the entry's index within the model's array. The entry there must still
// carry the description the row shows; when the file has changed since it was
// listed, the one entry of the model with that description is taken instead.
// When none (or, after such a change, more than one) matches, "None
// Configuration in database!" is shown and nothing is written. Files written
// by earlier versions can hold one description twice; the position tells the
// twins apart.

// Gives the chosen entry the new (trimmed) description; a description another
// entry of the model already has is refused ("Description has been used,
// please change another one.") and nothing is written. The caller updates its
// list row on success.
bool RenameEntry(const QString& modelName, int position, const QString& oldDescription, const QString& newDescription,
                 Prompts& prompts);

// Removes the chosen entry; the model keeps an empty array when its last entry
// goes. The caller then selects the row before the deleted one (row 0 when the
// first row was deleted).
bool DeleteEntry(const QString& modelName, int position, const QString& description, Prompts& prompts);

// The model's entries in file order.
bool ListEntries(const QString& modelName, std::vector<DatabaseEntry>* entries, Prompts& prompts);

// The steps of ListEntries one by one, for a caller that reads the file off
// the window's thread. The folder and file check first: false after its
// message ("Failed to access database directory!", "Database file not found!").
bool CheckDatabaseFile(Prompts& prompts);

// What a listing of the file at `path` holds: the entries, or the message a
// listing shows ("Failed to read database file!", "Database format error!",
// "None Configuration in database!"). Touches nothing but the file and its
// arguments, so any thread may run it.
struct DatabaseListing {
    bool ok = false;
    std::vector<DatabaseEntry> entries;
    QString message;
};
DatabaseListing ReadDatabaseListing(const QString& path, const QString& modelName);

// The same reading from the file's bytes: false with the message a listing
// would show ("Database format error!", "None Configuration in database!").
bool ParseDatabaseEntries(const QByteArray& bytes, const QString& modelName, std::vector<DatabaseEntry>* entries,
                          QString* message);
