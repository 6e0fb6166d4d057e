/*
 * Reads and writes driver settings as JSON in two key sets: the 4-wire set comes from Fields4w,
 * and the 3-wire set comes from the Fields3w table built here, whose getters feed the writer and
 * whose setters feed Apply3w. An import either starts from a dialog (OpenConfigFile) or from raw
 * bytes, then parses, then runs Import4w or Import3w. Both check every value and resolve the model
 * before they touch the caller's model and block. Default files of 3-wire models use the same
 * table with one key renamed, and their PowerID must match the expected one. Saving goes through
 * SaveWithDialog and an atomic write.
 */
#include "core/data/ConfigFile.h"

#include "core/app/Clock.h"
#include "core/app/Prompts.h"
#include "core/data/Fields4w.h"
#include "core/data/JsonText.h"
#include "core/data/LotRecord.h"
#include "core/data/ModuleDirectory.h"
#include "core/data/SafeFile.h"

#include <QDir>
#include <QFileInfo>

#include <functional>
#include <vector>

namespace {

// Configuration files are a few kilobytes; anything far larger is not one.
constexpr qint64 kMaxConfigBytes = 1048576;

using Block = DriverParamBlock;

// One numeric member of the 3-wire key set and the field it maps to.
struct Field3w {
    // The JSON member name, exactly as written to and looked up in the file.
    std::string key;
    // get and set convert between the block member and uint32_t. set is null for Curve_DimtoOFF,
    // so Apply3w must handle that key before it ever calls set.
    std::function<uint32_t(const Block&)> get;
    std::function<void(Block&, uint32_t)> set;
};

// Wraps one scalar member through a pointer to member. The setter narrows with static_cast, so a
// file value of 70000 stored into a uint16_t member becomes 4464.
template <typename T>
Field3w Plain(std::string key, T Block::*member)
{
    return {std::move(key), [member](const Block& b) { return static_cast<uint32_t>(b.*member); },
            [member](Block& b, uint32_t v) { b.*member = static_cast<T>(v); }};
}

// Adds one field per array element, with the index appended to the key. An array of 3 named "K"
// gives "K[0]", "K[1]" and "K[2]", in index order.
template <typename T, size_t N>
void Indexed(std::vector<Field3w>& out, const std::string& key, std::array<T, N> Block::*member)
{
    for (size_t i = 0; i < N; ++i) {
        out.push_back({key + "[" + std::to_string(i) + "]",
                       [member, i](const Block& b) { return static_cast<uint32_t>((b.*member)[i]); },
                       [member, i](Block& b, uint32_t v) { (b.*member)[i] = static_cast<T>(v); }});
    }
}

// The numeric 3-wire members in the order the writer builds them ("01_ModelName"
// is handled apart). Default files name the timer segment levels
// "TimerDim_SegLevel[i]" instead of "TimerDim_SegxLevel[i]".
const std::vector<Field3w>& Fields3w(bool defaultFile)
{
    // `def` only changes the key of the timer segment levels. Every other key, and the order, is
    // the same in both tables.
    auto build = [](bool def) {
        std::vector<Field3w> f;
        f.push_back(Plain("00_PowerID", &Block::PowerID));
        // The two output currents are spelled out rather than built by Indexed, because their keys
        // carry separate prefixes ("02_", "03_") that Indexed cannot produce.
        f.push_back({"02_OutputCurrent_x1mA[0]", [](const Block& b) { return uint32_t(b.OutputCurrent[0]); },
                     [](Block& b, uint32_t v) { b.OutputCurrent[0] = static_cast<uint16_t>(v); }});
        f.push_back({"03_OutputCurrent_x1mA[1]", [](const Block& b) { return uint32_t(b.OutputCurrent[1]); },
                     [](Block& b, uint32_t v) { b.OutputCurrent[1] = static_cast<uint16_t>(v); }});
        // All eight function bits travel (soft start, end of life and constant
        // lumen output included); a file's value replaces the low byte.
        f.push_back({"04_ExFunCtrl", [](const Block& b) { return uint32_t(b.ExFunCtrl & 0xFFu); },
                     [](Block& b, uint32_t v) { b.ExFunCtrl = static_cast<uint16_t>(v & 0xFFu); }});
        f.push_back(Plain("Curve_CurveSel", &Block::CurveSel));
        f.push_back(Plain("Curve_MaxDimmerThreshold_x10mV", &Block::MaxDimmerThreshold));
        f.push_back(Plain("Curve_MinDimmerThreshold_x10mV", &Block::MinDimmerThreshold));
        // The minimum output percent is packed into DimField. The setter merges it through
        // WithMinOutputPercent, so the other bits of DimField, dim to off among them, stay as they
        // were.
        f.push_back({"Curve_MinOutputPercent", [](const Block& b) { return uint32_t(MinOutputPercent(b.DimField)); },
                     [](Block& b, uint32_t v) { b.DimField = WithMinOutputPercent(b.DimField, v); }});
        // "Curve_DimtoOFF" is read separately (boolean in a configuration file,
        // bit 0 of a number in a default file).
        f.push_back({"Curve_DimtoOFF", [](const Block& b) { return uint32_t(DimToOff(b.DimField) ? 1 : 0); }, nullptr});
        f.push_back(Plain("Curve_DriverOnThreshold_x10mV", &Block::DriverOnThreshold));
        f.push_back(Plain("Curve_DriverOffThreshold_x10mV", &Block::DriverOffThreshold));
        f.push_back(Plain("OTP_StartDerate", &Block::OTP_StartDerate));
        f.push_back(Plain("OTP_EndDerate", &Block::OTP_EndDerate));
        f.push_back(Plain("OTP_Reductionlevel", &Block::OTP_Reductionlevel));
        f.push_back(Plain("OTP_AutoRecovery", &Block::OTP_AutoRecovery));
        f.push_back(Plain("NTC_StartDerateRes", &Block::NTC_StartDerateRes));
        f.push_back(Plain("NTC_EndDerateRes", &Block::NTC_EndDerateRes));
        f.push_back(Plain("NTC_ShutDownRes", &Block::NTC_ShutDownRes));
        f.push_back(Plain("NTC_Reductionlevel", &Block::NTC_Reductionlevel));
        // The files carry auto recovery and shut-down only; the resistance-mode
        // bit is a setting of the page.
        f.push_back({"NTC_NTCExInfo", [](const Block& b) { return uint32_t(b.NTC_NTCExInfo & 3u); },
                     [](Block& b, uint32_t v) { b.NTC_NTCExInfo = static_cast<uint8_t>(v & 3u); }});
        f.push_back(Plain("NTC_NTCSensorBeta", &Block::NTC_NTCSensorBeta));
        f.push_back(Plain("NTC_NTCSensorR25", &Block::NTC_NTCSensorR25));
        f.push_back(Plain("LS_ShutdownLevel", &Block::LS_ShutdownLevel));
        f.push_back(Plain("LS_StartupLevel", &Block::LS_StartupLevel));
        f.push_back(Plain("LS_HysteresisTime", &Block::LS_HysteresisTime));
        Indexed(f, "SW_SegxLevel", &Block::SW_SegxLevel);
        f.push_back(Plain("TimerDim_DimMode", &Block::TimerDim_DimMode));
        f.push_back(Plain("TimerDim_AverageOnTimeEnable", &Block::TimerDim_AverageOnTimeEnable));
        f.push_back(Plain("TimerDim_AverageOnTime", &Block::TimerDim_AverageOnTime));
        f.push_back(Plain("TimerDim_MidnightOffset", &Block::TimerDim_MidnightOffset));
        Indexed(f, def ? "TimerDim_SegLevel" : "TimerDim_SegxLevel", &Block::TimerDim_SegxLevel);
        Indexed(f, "TimerDim_SegHoldTime", &Block::TimerDim_SegHoldTime);
        Indexed(f, "TimerDim_SegFadeTime", &Block::TimerDim_SegFadeTime);
        f.push_back(Plain("CLO_ExpectedLEDlife", &Block::CLO_ExpectedLEDlife));
        f.push_back(Plain("CLO_Startintensity", &Block::CLO_Startintensity));
        f.push_back(Plain("CLO_LEDburningTime", &Block::CLO_LEDburningTime));
        return f;
    };
    // Both tables are built once, on first use, as function-local statics, so the returned
    // reference stays valid for the rest of the run.
    static const std::vector<Field3w> file = build(false);
    static const std::vector<Field3w> defaults = build(true);
    return defaultFile ? defaults : file;
}

// Applies every present, non-null member of the 3-wire key set (PowerID
// included) to a copy of *block; false when a member has the wrong type.
bool Apply3w(const Json::Value& root, bool defaultFile, Block* block)
{
    if (!root.isObject())
        return false;
    // Works on a copy. A wrong-typed member found halfway through returns false while *block is
    // still untouched, and the copy is stored only after every member passed.
    Block b = *block;
    for (const Field3w& f : Fields3w(defaultFile)) {
        const Json::Value& v = JsonMember(root, f.key.c_str());
        // Absent or null members are skipped and keep the block's current value, so a partial file
        // overwrites only what it names.
        if (v.isNull())
            continue;
        if (f.key == "Curve_DimtoOFF") {
            if (defaultFile) {
                // In a default file only bit 0 counts: 3 turns dim to off on, and 2 turns it off.
                const auto n = JsonToUInt(v);
                if (!n)
                    return false;
                b.DimField = WithDimToOff(b.DimField, (*n & 1u) != 0);
            } else {
                // In a configuration file the value must convert as a boolean. A failed conversion
                // rejects the whole apply.
                const auto on = JsonToBool(v);
                if (!on)
                    return false;
                b.DimField = WithDimToOff(b.DimField, *on);
            }
            continue;
        }
        // "00_PowerID" also passes through here, so b.PowerID takes the file's value narrowed to
        // 16 bits.
        const auto n = JsonToUInt(v);
        if (!n)
            return false;
        f.set(b, *n);
    }
    *block = b;
    return true;
}

QByteArray WriteBytes(const Json::Value& root) { return StyledJsonBytes(root); }

// A cancelled dialog returns false and shows nothing. A failed write shows the error text that
// WriteFileAtomically filled in.
bool SaveWithDialog(const QByteArray& bytes, const DriverModel& model, Prompts& prompts, const Clock& clock)
{
    FileDialogSpec params;
    params.title = QStringLiteral("Save File");
    params.defaultExtension = QStringLiteral("json");
    params.defaultName = DefaultConfigFileName(model, clock);
    params.filters = {{QStringLiteral("KvDriver Setting(*.json)"), QStringLiteral("*.json")}};
    const std::optional<QString> path = prompts.saveFile(params);
    if (!path)
        return false;
    QString error;
    if (!WriteFileAtomically(*path, bytes, &error)) {
        prompts.inform(error);
        return false;
    }
    return true;
}

// Shared first steps of an import: dialog, read, parse.
std::optional<Json::Value> OpenConfigFile(Prompts& prompts)
{
    FileDialogSpec params;
    params.title = QStringLiteral("Open Configure...");
    params.filters = {{QStringLiteral("Supported Project Documents (*.json;...)"), QStringLiteral("*.json")},
                      {QStringLiteral("ALL Files(*.*)"), QStringLiteral("*.*")}};
    // Unlike saving, a cancelled open is reported as a failure message.
    const std::optional<QString> path = prompts.openFile(params);
    if (!path) {
        prompts.inform(QStringLiteral("Open Configure File Failure\r\n"));
        return std::nullopt;
    }
    QByteArray bytes;
    // Reading is capped at kMaxConfigBytes. An empty file is also rejected, with the same message.
    if (!ReadWholeFile(*path, kMaxConfigBytes, &bytes) || bytes.isEmpty()) {
        prompts.inform(QStringLiteral("File is invalid\r\n"));
        return std::nullopt;
    }
    Json::Value root;
    if (!ParseJson(bytes, &root)) {
        prompts.inform(QStringLiteral("File Error\r\n"));
        return std::nullopt;
    }
    return root;
}

bool Import4w(const Json::Value& root, Prompts& prompts, DriverModel* model, DriverParamBlock* block,
              const DriverCatalogue* pageCatalogue)
{
    // Every value is checked before anything changes: a value of the wrong
    // type makes the whole file invalid.
    if (!root.isObject()) {
        prompts.inform(QStringLiteral("File Error\r\n"));
        return false;
    }
    // The file is valid only when PowerID and all nine values convert. Nothing is changed until
    // this has been decided.
    const auto powerId = JsonToUInt(JsonMember(root, "PowerID"));
    // values[i] pairs with Fields4w()[i] for the first nine fields. The same index is used again
    // when the values are stored.
    std::array<std::optional<uint32_t>, 9> values;
    bool valid = powerId.has_value();
    for (size_t i = 0; i < values.size(); ++i) {
        const Field4w& f = Fields4w()[i];
        const Json::Value& v = JsonMember(root, f.key);
        // Dim to off is read as a boolean and kept as 1 or 0, so every value reaches toBlock in
        // the same uint32_t form.
        if (std::string_view(f.key) == kDimToOffKey4w) {
            if (const auto on = JsonToBool(v))
                values[i] = *on ? 1u : 0u;
        } else {
            values[i] = JsonToUInt(v);
        }
        valid = valid && values[i].has_value();
    }
    if (!valid) {
        prompts.inform(QStringLiteral("File Error\r\n"));
        return false;
    }

    DriverModel found;
    // The lookup uses the PowerID narrowed to 16 bits, so a file value of 65537 looks up model 1.
    const bool listed = LookupModelInFile(static_cast<uint16_t>(*powerId), &found, prompts);
    // The catalogue file also lists 3-wire models: the page takes only models of its own catalogue.
    if (!listed
        || (pageCatalogue && !FindModel(*pageCatalogue, static_cast<uint16_t>(*powerId), static_cast<int*>(nullptr)))) {
        *model = DriverModel::unresolved();  // the reset record
        // *model has already been reset at this point, so the caller sees the unresolved record
        // after a miss.
        prompts.inform(QStringLiteral("Driver model not found\r\n"));
        return false;
    }
    *model = found;
    // The block is written only after every value converted and the model was found. PowerID comes
    // from the file, and the nine fields follow in table order.
    block->PowerID = static_cast<uint16_t>(*powerId);
    for (size_t i = 0; i < values.size(); ++i)
        Fields4w()[i].toBlock(*block, *values[i]);
    return true;
}

bool Import3w(const Json::Value& root, const DriverCatalogue& catalogue, Prompts& prompts, DriverModel* model,
              DriverParamBlock* block)
{
    if (!root.isObject()) {
        prompts.inform(QStringLiteral("File Error\r\n"));
        return false;
    }
    // PowerID is read separately only to require it. Apply3w treats a missing member as "leave as
    // is" and would not fail on its own.
    const auto powerId = JsonToUInt(JsonMember(root, "00_PowerID"));
    Block updated = *block;
    // `updated` is a copy, so any failure below leaves *block unchanged.
    if (!powerId || !Apply3w(root, false, &updated)) {
        prompts.inform(QStringLiteral("File Error\r\n"));
        return false;
    }
    DriverModel found;
    // The model is looked up in the catalogue the caller passed in, not in the catalogue file used
    // by 4-wire imports.
    if (!FindModel(catalogue, static_cast<uint16_t>(*powerId), &found)) {
        prompts.inform(QStringLiteral("Driver model not found\r\n"));
        return false;
    }
    // This is the same narrowed value that Apply3w already stored, set again after the model was
    // found.
    updated.PowerID = static_cast<uint16_t>(*powerId);
    *model = found;
    *block = updated;
    return true;
}

}  // namespace

// PowerID and ModelName are taken from the model, not from the block. The Fields4w values follow
// in table order.
QByteArray ConfigFile4wBytes(const DriverModel& model, const DriverParamBlock& block)
{
    Json::Value root(Json::objectValue);
    root["PowerID"] = model.PowerID;
    root["ModelName"] = JsonString(model.ModelName);
    for (const Field4w& f : Fields4w())
        root[f.key] = f.fromBlock(block);
    return WriteBytes(root);
}

QByteArray ConfigFile3wBytes(const DriverModel& model, const DriverParamBlock& block)
{
    Json::Value root(Json::objectValue);
    // The table also writes "00_PowerID" from block.PowerID. The next line overwrites it with the
    // model's PowerID.
    for (const Field3w& f : Fields3w(false))
        root[f.key] = f.get(block);
    root["00_PowerID"] = model.PowerID;
    root["01_ModelName"] = JsonString(model.ModelName);
    return WriteBytes(root);
}

QString DefaultConfigFileName(const DriverModel& model, const Clock& clock)
{
    // The model name is passed through SafePathComponent, so it is usable as a file name.
    return FormatDate(clock.now(), false) + SafePathComponent(model.ModelName) + QStringLiteral("_Setting");
}

bool WriteConfigFile4w(const DriverModel& model, const DriverParamBlock& block, Prompts& prompts, const Clock& clock)
{
    return SaveWithDialog(ConfigFile4wBytes(model, block), model, prompts, clock);
}

bool WriteConfigFile3w(const DriverModel& model, const DriverParamBlock& block, Prompts& prompts, const Clock& clock)
{
    return SaveWithDialog(ConfigFile3wBytes(model, block), model, prompts, clock);
}

// Runs the same empty and parse checks, with the same messages, as the dialog path. Import4w does
// the rest.
bool ImportConfigBytes4w(const QByteArray& bytes, Prompts& prompts, DriverModel* model, DriverParamBlock* block,
                         const DriverCatalogue* pageCatalogue)
{
    if (bytes.isEmpty()) {
        prompts.inform(QStringLiteral("File is invalid\r\n"));
        return false;
    }
    Json::Value root;
    if (!ParseJson(bytes, &root)) {
        prompts.inform(QStringLiteral("File Error\r\n"));
        return false;
    }
    return Import4w(root, prompts, model, block, pageCatalogue);
}

// Mirrors ImportConfigBytes4w for the 3-wire key set and the caller's catalogue.
bool ImportConfigBytes3w(const QByteArray& bytes, const DriverCatalogue& catalogue, Prompts& prompts,
                         DriverModel* model, DriverParamBlock* block)
{
    if (bytes.isEmpty()) {
        prompts.inform(QStringLiteral("File is invalid\r\n"));
        return false;
    }
    Json::Value root;
    if (!ParseJson(bytes, &root)) {
        prompts.inform(QStringLiteral("File Error\r\n"));
        return false;
    }
    return Import3w(root, catalogue, prompts, model, block);
}

bool ImportConfigFile4w(Prompts& prompts, DriverModel* model, DriverParamBlock* block,
                        const DriverCatalogue* pageCatalogue)
{
    const std::optional<Json::Value> root = OpenConfigFile(prompts);
    return root && Import4w(*root, prompts, model, block, pageCatalogue);
}

bool ImportConfigFile3w(const DriverCatalogue& catalogue, Prompts& prompts, DriverModel* model, DriverParamBlock* block)
{
    const std::optional<Json::Value> root = OpenConfigFile(prompts);
    return root && Import3w(*root, catalogue, prompts, model, block);
}

QString DefaultConfigPath(const QString& modelName)
{
    // The model name is made path-safe here, as it is in the save dialog's proposed name.
    return ModuleDirectory() + QStringLiteral("/Default/") + SafePathComponent(modelName) + QStringLiteral(".json");
}

// The checks run in order: empty bytes, then parse, object and member types, then PowerID present,
// then PowerID match. The first failure shows its own message and leaves *block unchanged.
bool ApplyDefaultConfigBytes(const QByteArray& bytes, uint16_t powerId, DriverParamBlock* block, Prompts& prompts)
{
    if (bytes.isEmpty()) {
        prompts.inform(QStringLiteral("Configuration file is empty"));
        return false;
    }
    Json::Value root;
    Block updated = *block;
    if (!ParseJson(bytes, &root) || !root.isObject() || !Apply3w(root, true, &updated)) {
        prompts.inform(QStringLiteral("Failed to parse configuration file"));
        return false;
    }
    // Presence is checked on its own, because Apply3w skips a missing PowerID. Without this check,
    // the block's old PowerID could pass the match below.
    const Json::Value& id = JsonMember(root, "00_PowerID");
    if (id.isNull()) {
        prompts.inform(QStringLiteral("PowerID not found in configuration file"));
        return false;
    }
    // The match uses the narrowed value: a file value of 65537 compared with an expected powerId
    // of 1 is accepted.
    if (updated.PowerID != powerId) {  // Apply3w took the file's low 16 bits
        prompts.inform(QStringLiteral("PowerID mismatch in configuration file"));
        return false;
    }
    *block = updated;
    return true;
}

bool LoadDefaultConfig(const DriverCatalogue& catalogue, uint16_t powerId, DriverParamBlock* block, Prompts& prompts)
{
    DriverModel model;
    // A model missing from the catalogue returns false without any message.
    if (!FindModel(catalogue, powerId, &model))
        return false;
    // A missing Default folder is reported apart from a missing file in it.
    if (!QFileInfo(ModuleDirectory() + QStringLiteral("/Default")).isDir()) {
        prompts.inform(QStringLiteral("Configuration directory not found"));
        return false;
    }
    const QString path = DefaultConfigPath(model.ModelName);
    const QFileInfo info(path);
    if (!info.exists()) {
        prompts.inform(QStringLiteral("Configuration file not found"));
        return false;
    }
    QByteArray bytes;
    // A folder sitting at the file's path is reported the same way as a failed read.
    if (info.isDir() || !ReadWholeFile(path, kMaxConfigBytes, &bytes)) {
        prompts.inform(QStringLiteral("Failed to open configuration file"));
        return false;
    }
    return ApplyDefaultConfigBytes(bytes, powerId, block, prompts);
}
