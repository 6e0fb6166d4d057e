/*
 * Reads the JSON driver catalogue at CataloguePath(), checks its root and builds one family's list
 * of models in ascending PowerID order. ReadCatalogueFile supplies the bytes and ParseRoot checks
 * the root object. ParseCatalogue then finds the usable run of elements with ElementPowerId and
 * turns each wanted element into a DriverModel through ReadModel and ReadCommon.
 * CheckDownloadedCatalogue adds stricter shape and plausibility rules, then runs ParseCatalogue
 * for both families so that an accepted file is known to load. LookupModelInBytes takes a
 * different path: it searches every element for one PowerID and reads only the common fields.
 */
#include "core/data/DriverCatalogue.h"

#include "core/app/Prompts.h"
#include "core/data/JsonText.h"
#include "core/data/ModuleDirectory.h"
#include "core/data/SafeFile.h"

#include <QFileInfo>

namespace {

// Each family is a fixed PowerID range. ParseCatalogue tries every number in the range in
// ascending order, so its result is sorted and holds at most 100 models.
constexpr uint32_t kFourWireFirst = 1, kFourWireLast = 99;
constexpr uint32_t kThreeWireFirst = 1000, kThreeWireLast = 1099;

// Parses and checks the root: an object with "Vendor" == "Korvani" and a
// non-empty "SubFolder" array.
bool ParseRoot(const QByteArray& bytes, Json::Value* root, const Json::Value** subFolder)
{
    // *subFolder points into *root, so the caller must keep root alive for as long as it uses that
    // pointer.
    if (!ParseJson(bytes, root) || !root->isObject())
        return false;
    const Json::Value& vendor = JsonMember(*root, "Vendor");
    if (!vendor.isString() || vendor.asString() != "Korvani")
        return false;
    const Json::Value& sub = JsonMember(*root, "SubFolder");
    if (!sub.isArray() || sub.empty())
        return false;
    *subFolder = &sub;
    return true;
}

// Reads the file when it exists and has 1..kMaxCatalogueBytes bytes. Shows
// the not-found message for a missing file.
bool ReadCatalogueFile(QByteArray* bytes, Prompts& prompts)
{
    const QString path = CataloguePath();
    const QFileInfo info(path);
    // A directory at the path counts as missing and shows the message. An empty or oversized file
    // fails silently in the next check.
    if (!info.exists() || info.isDir()) {
        prompts.inform(QStringLiteral("Driver Info file not found!"));
        return false;
    }
    if (info.size() == 0 || info.size() > kMaxCatalogueBytes)
        return false;
    if (!ReadWholeFile(path, kMaxCatalogueBytes, bytes))
        return false;
    // A read that yields no bytes also fails, so callers never parse an empty buffer.
    return !bytes->isEmpty();
}

// An element's PowerID: a missing key (or a non-object element) reads as 0.
std::optional<uint32_t> ElementPowerId(const Json::Value& element)
{
    // A null element reads as 0, which ends the usable part in ParseCatalogue. Any other
    // non-object element, such as a number or a string, gives nullopt and fails the whole parse.
    if (!element.isObject())
        return element.isNull() ? std::optional<uint32_t>(0) : std::nullopt;
    return JsonToUInt(JsonMember(element, "PowerID"));
}

bool ReadU16(const Json::Value& obj, const char* key, uint16_t* out)
{
    const auto v = JsonToUInt(JsonMember(obj, key));
    if (!v)
        return false;
    *out = static_cast<uint16_t>(*v);
    return true;
}

bool ReadFlag(const Json::Value& obj, const char* key, int32_t* out)
{
    const auto v = JsonToBool(JsonMember(obj, key));  // missing or null reads as 0
    if (!v)
        return false;
    *out = *v ? 1 : 0;
    return true;
}

// The fields every family reads: identity, limits and the information flags.
bool ReadCommon(const Json::Value& e, DriverModel* m)
{
    // The name and both limits must convert before anything is stored. The 16-bit fields and flags
    // then short-circuit on the first failure, so a failed read can leave *m partly filled.
    const auto name = JsonToText(JsonMember(e, "ModelName"));
    const auto minLimit = JsonToFloat(JsonMember(e, "MinOutPutPercent_MinLimit"));
    const auto maxLimit = JsonToFloat(JsonMember(e, "MinOutPutPercent_MaxLimit"));
    if (!name || !minLimit || !maxLimit)
        return false;
    m->ModelName = *name;
    m->MinPercentMinLimit = *minLimit;
    m->MinPercentMaxLimit = *maxLimit;
    return ReadU16(e, "PowerID", &m->PowerID) && ReadU16(e, "MaxOutVoltage_V", &m->MaxOutVoltage)
           && ReadU16(e, "MinOutputCurrent_mA", &m->MinOutputCurrent)
           && ReadU16(e, "MaxOutputCurrent_mA", &m->MaxOutputCurrent) && ReadFlag(e, "ONTime", &m->ShowOnTime)
           && ReadFlag(e, "StartCounter", &m->ShowStartCounter)
           && ReadFlag(e, "TemperatureEvent", &m->ShowTemperatureEvent);
}

bool ReadModel(const Json::Value& e, CatalogueFamily family, DriverModel* m)
{
    *m = DriverModel();
    if (!ReadCommon(e, m))
        return false;
    // Four-wire models stop after the common fields. Three-wire models must also read all eight
    // feature flags, or the model fails.
    if (family == CatalogueFamily::FourWire)
        return true;
    return ReadFlag(e, "ISP_Enable", &m->IspEnable) && ReadFlag(e, "OTP_Enable", &m->OtpEnable)
           && ReadFlag(e, "ExNTC_Enable", &m->ExNtcEnable) && ReadFlag(e, "LightSensor_Enable", &m->LightSensorEnable)
           && ReadFlag(e, "SW_Enable", &m->SwEnable) && ReadFlag(e, "TimerDimming_Enable", &m->TimerDimmingEnable)
           && ReadFlag(e, "EOL_Enable", &m->EolEnable) && ReadFlag(e, "CLO_Enable", &m->CloEnable);
}

// A whole number in 0..max (an integral real counts), else nullopt.
std::optional<uint32_t> WholeNumber(const Json::Value& v, uint32_t max)
{
    // Integers are checked for sign before the unsigned read. Reals count when integral: with max
    // 1, the values 0, 1 and 1.0 pass, while 2, 0.5 and -1 fail.
    if (v.isUInt() || v.isInt()) {
        if (v.isInt() && v.asInt64() < 0)
            return std::nullopt;
        const Json::UInt64 n = v.asUInt64();
        return n <= max ? std::optional<uint32_t>(static_cast<uint32_t>(n)) : std::nullopt;
    }
    if (v.isDouble()) {
        const double d = v.asDouble();
        // Checking d <= max before the cast keeps the conversion to uint32_t in range.
        if (d >= 0 && d <= max && d == static_cast<double>(static_cast<uint32_t>(d)))
            return static_cast<uint32_t>(d);
    }
    return std::nullopt;
}

// A flag: missing, null, a boolean, or the number 0 or 1.
bool PlausibleFlag(const Json::Value& e, const char* key)
{
    const Json::Value& v = JsonMember(e, key);
    if (v.isNull() || v.isBool())
        return true;
    const auto n = WholeNumber(v, 1);
    return n.has_value();
}

QString ImplausibleModel(const Json::Value& e)
{
    using P = CataloguePlausibility;
    if (!e.isObject())
        return QStringLiteral("an element is not an object");
    // In CheckDownloadedCatalogue only non-final elements reach this check, and their low 16 bits
    // are non-zero, so a PowerID that passes here is 1..65535.
    const auto id = WholeNumber(JsonMember(e, "PowerID"), 0xFFFF);
    if (!id)
        return QStringLiteral("a PowerID is not a number of 1..65535");
    // Every later message is prefixed with the model, for example "model 1005: ".
    const QString which = QStringLiteral("model %1: ").arg(*id);
    const Json::Value& nameValue = JsonMember(e, "ModelName");
    // The name must be a JSON string. Its length is the QString size in UTF-16 units, and a name
    // of spaces only is refused.
    const auto name = nameValue.isString() ? JsonToText(nameValue) : std::nullopt;
    if (!name || name->trimmed().isEmpty() || name->size() > P::kMaxNameLength)
        return which + QStringLiteral("\"ModelName\" is not a name of 1..%1 characters").arg(P::kMaxNameLength);
    for (const QChar c : *name) {
        if (c.category() == QChar::Other_Control)
            return which + QStringLiteral("\"ModelName\" holds a control character");
    }
    // value_or(0) makes a zero and a missing or out-of-range value fail alike, so the voltage must
    // be 1..1000.
    if (!WholeNumber(JsonMember(e, "MaxOutVoltage_V"), P::kMaxVoltage).value_or(0))
        return which + QStringLiteral("\"MaxOutVoltage_V\" is not a number of 1..%1").arg(P::kMaxVoltage);
    const auto minCurrent = WholeNumber(JsonMember(e, "MinOutputCurrent_mA"), P::kMaxCurrentMa);
    const auto maxCurrent = WholeNumber(JsonMember(e, "MaxOutputCurrent_mA"), P::kMaxCurrentMa);
    // Dereferencing is safe because value_or(0) has already rejected nullopt. For example, 350/700
    // passes, while 700/350 or 0/700 fails.
    if (!minCurrent.value_or(0) || !maxCurrent.value_or(0) || *minCurrent > *maxCurrent)
        return which
               + QStringLiteral("the output currents are not numbers of 1..%1 mA, minimum first").arg(P::kMaxCurrentMa);
    const Json::Value& low = JsonMember(e, "MinOutPutPercent_MinLimit");
    const Json::Value& high = JsonMember(e, "MinOutPutPercent_MaxLimit");
    // The limits may be fractional, such as 0.5 and 10. The checks together require 0 <= low <=
    // high <= 100.
    if (!low.isNumeric() || !high.isNumeric() || low.asDouble() < 0 || high.asDouble() > P::kMaxPercent
        || low.asDouble() > high.asDouble())
        return which + QStringLiteral("the minimum output limits are not percentages of 0..100, lower first");
    // All eleven flags are checked whatever the family, because the same file serves both the
    // four-wire and the three-wire readings.
    for (const char* key : {"ONTime", "StartCounter", "TemperatureEvent", "ISP_Enable", "OTP_Enable", "ExNTC_Enable",
                            "LightSensor_Enable", "SW_Enable", "TimerDimming_Enable", "EOL_Enable", "CLO_Enable"}) {
        if (!PlausibleFlag(e, key))
            return which + QStringLiteral("\"%1\" is not a flag").arg(QLatin1String(key));
    }
    return QString();
}

}  // namespace

DriverModel DriverModel::unresolved()
{
    DriverModel m;
    m.PowerID = 0xFFFF;
    m.ModelName = QStringLiteral("Unknow");
    return m;
}

QString CataloguePath() { return ModuleDirectory() + QStringLiteral("/Driver.kv"); }

bool ParseCatalogue(const QByteArray& bytes, CatalogueFamily family, DriverCatalogue* catalogue)
{
    // Any std::exception from the JSON calls becomes a plain failure, and *catalogue is left
    // untouched.
    try {
        Json::Value root;
        const Json::Value* sub = nullptr;
        if (!ParseRoot(bytes, &root, &sub))
            return false;

        // The usable part of the array ends before the first element whose
        // PowerID is 0 or missing.
        std::vector<std::pair<uint32_t, Json::ArrayIndex>> usable;
        // For example, with PowerIDs [5, 3, 5, 0, 7] the usable list is (5,0), (3,1), (5,2), and 7
        // is never seen. A four-wire read then yields model 3 followed by model 5, taken from
        // index 0.
        for (Json::ArrayIndex i = 0; i < sub->size(); ++i) {
            const auto id = ElementPowerId((*sub)[i]);
            if (!id)
                return false;
            if (*id == 0)
                break;
            usable.emplace_back(*id, i);
        }

        const bool four = family == CatalogueFamily::FourWire;
        const uint32_t first = four ? kFourWireFirst : kThreeWireFirst;
        const uint32_t last = four ? kFourWireLast : kThreeWireLast;
        DriverCatalogue out;
        // Each candidate scans the usable list, so the cost is the range size (100) times the
        // usable count.
        for (uint32_t candidate = first; candidate <= last; ++candidate) {
            for (const auto& [id, index] : usable) {
                if (id != candidate)
                    continue;
                DriverModel model;
                // One unreadable model in range fails the whole catalogue. Elements outside the
                // family's range are never read, so their values do not matter here.
                if (!ReadModel((*sub)[index], family, &model))
                    return false;
                out.push_back(model);
                break;  // the first occurrence wins
            }
        }
        *catalogue = std::move(out);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool CheckDownloadedCatalogue(const QByteArray& bytes, QString* why)
{
    // Stores the reason only when the caller asked for it, then returns false so each check can
    // return refuse(...) directly.
    const auto refuse = [why](const QString& reason) {
        if (why)
            *why = reason;
        return false;
    };
    // The size is checked before any parsing.
    if (bytes.isEmpty() || bytes.size() > kMaxCatalogueBytes)
        return refuse(QStringLiteral("the file is empty or larger than %1 bytes").arg(kMaxCatalogueBytes));
    try {
        Json::Value root;
        const Json::Value* sub = nullptr;
        if (!ParseRoot(bytes, &root, &sub))
            return refuse(QStringLiteral("not a catalogue (JSON object, \"Vendor\", \"SubFolder\")"));
        for (Json::ArrayIndex i = 0; i < sub->size(); ++i) {
            const Json::Value& e = (*sub)[i];
            if (!e.isObject() || !e.isMember("PowerID"))
                return refuse(QStringLiteral("element %1 has no \"PowerID\"").arg(i));
            const auto id = JsonToUInt(e["PowerID"]);
            if (!id)
                return refuse(QStringLiteral("element %1 has no numeric \"PowerID\"").arg(i));
            const bool last = i + 1 == sub->size();
            // The low-16-bit test must be true for the last element and false for every other. A 0
            // in the middle is therefore refused, as is a last element with non-zero low bits,
            // such as 5.
            if (((*id & 0xFFFFu) == 0) != last)
                return refuse(QStringLiteral("\"SubFolder\" does not end with the one element of PowerID 0"));
            // The terminating element is exempt from the plausibility rules.
            if (!last) {
                const QString problem = ImplausibleModel(e);
                if (!problem.isEmpty())
                    return refuse(problem);
            }
        }
        // The loader's own reading of both families, so that what is installed is what loads.
        DriverCatalogue four;
        DriverCatalogue three;
        // Both families must parse, because either one may be loaded from the installed file
        // later.
        if (!ParseCatalogue(bytes, CatalogueFamily::FourWire, &four)
            || !ParseCatalogue(bytes, CatalogueFamily::ThreeWire, &three))
            return refuse(QStringLiteral("the catalogue does not load"));
        return true;
    } catch (const std::exception&) {
        return refuse(QStringLiteral("the catalogue does not load"));
    }
}

bool LoadCatalogue(CatalogueFamily family, DriverCatalogue* catalogue, Prompts& prompts)
{
    QByteArray bytes;
    if (!ReadCatalogueFile(&bytes, prompts))
        return false;
    return ParseCatalogue(bytes, family, catalogue);
}

bool FindModel(const DriverCatalogue& catalogue, uint16_t powerId, DriverModel* model, int* index)
{
    // The loop runs to the end, so if PowerIDs repeat, the last match is the one returned.
    int found = -1;
    for (size_t i = 0; i < catalogue.size(); ++i) {
        if (catalogue[i].PowerID == powerId)
            found = static_cast<int>(i);
    }
    if (found < 0) {
        if (index)
            *index = 0;
        // An empty catalogue leaves *model unchanged, but *index is still set to 0.
        if (model && !catalogue.empty())
            *model = catalogue.front();
        return false;
    }
    if (index)
        *index = found;
    if (model)
        *model = catalogue[static_cast<size_t>(found)];
    return true;
}

bool FindModel(const DriverCatalogue& catalogue, uint16_t powerId, int* index)
{
    // The one-output overloads forward a null pointer for the result the caller does not want.
    return FindModel(catalogue, powerId, nullptr, index);
}

bool FindModel(const DriverCatalogue& catalogue, uint16_t powerId, DriverModel* model)
{
    return FindModel(catalogue, powerId, model, nullptr);
}

bool LookupModelInBytes(const QByteArray& bytes, uint16_t powerId, DriverModel* model)
{
    *model = DriverModel::unresolved();
    try {
        Json::Value root;
        const Json::Value* sub = nullptr;
        if (!ParseRoot(bytes, &root, &sub))
            return false;
        for (Json::ArrayIndex i = 0; i < sub->size(); ++i) {
            const Json::Value& e = (*sub)[i];
            // Null elements are skipped here, whereas in ParseCatalogue a null element ends the
            // usable part.
            if (e.isNull())
                continue;
            if (!e.isObject())
                return false;
            if (!e.isMember("PowerID"))
                continue;
            const auto id = JsonToUInt(e["PowerID"]);
            // A PowerID that is 0 or not a number stops the search with failure, even if a match
            // would come later.
            if (!id || *id == 0)
                return false;
            if (*id != powerId)
                continue;
            DriverModel found;
            // Only the common fields are read, so the three-wire feature flags stay 0 whatever the
            // file holds. A failure here leaves *model unresolved because the record is read into
            // a separate value.
            if (!ReadCommon(e, &found))
                return false;
            *model = found;
            return true;
        }
    } catch (const std::exception&) {
    }
    // Reached when nothing matched or an exception was caught; *model then holds the unresolved
    // record.
    return false;
}

bool LookupModelInFile(uint16_t powerId, DriverModel* model, Prompts& prompts)
{
    *model = DriverModel::unresolved();
    QByteArray bytes;
    if (!ReadCatalogueFile(&bytes, prompts))
        return false;
    return LookupModelInBytes(bytes, powerId, model);
}
