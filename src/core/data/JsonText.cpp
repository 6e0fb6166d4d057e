/*
 * Wraps JsonCpp so the data files can be parsed, written and read field by field without
 * exceptions reaching the callers. Strings go through the code page 936 codec in both directions,
 * so the stored bytes stay in that encoding. Each reader checks the value's type before calling
 * JsonCpp's converter, and it catches the range errors the converter throws.
 */
#include "core/data/JsonText.h"

#include "core/data/TextCodec.h"

#include <cstring>
#include <memory>
#include <sstream>

bool ParseJson(const QByteArray& bytes, Json::Value* root, std::string* error)
{
    Json::CharReaderBuilder builder;  // comments allowed and collected
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    Json::Value value;
    bool ok = false;
    try {
        const char* begin = bytes.constData();
        // The end pointer comes from the byte count, so the buffer needs no terminating NUL and
        // embedded NUL bytes are parsed too.
        ok = reader->parse(begin, begin + bytes.size(), &value, &errors);
    } catch (const std::exception& e) {  // nesting limit and similar reader errors
        errors = e.what();
        ok = false;
    }
    // On failure `root` is left as it was, and the message is written only when the caller asked
    // for it.
    if (!ok) {
        if (error)
            *error = errors;
        return false;
    }
    *root = std::move(value);
    return true;
}

QByteArray StyledJsonBytes(const Json::Value& root)
{
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "\t";
    builder["commentStyle"] = "All";
    builder["emitUTF8"] = true;
    std::ostringstream out;
    std::unique_ptr<Json::StreamWriter> writer(builder.newStreamWriter());
    writer->write(root, &out);
    // The writer ends on the closing brace; the newline is added here so the file ends with a line
    // break.
    out << '\n';
    return QByteArray::fromStdString(out.str());
}

Json::Value JsonString(const QString& text)
{
    const QByteArray bytes = ToGbk(text);
    // The value is built from a pointer pair, so its length is the byte count and not the position
    // of the first NUL.
    return Json::Value(bytes.constData(), bytes.constData() + bytes.size());
}

std::optional<QString> JsonToText(const Json::Value& v)
{
    // A null value reads as empty text, while any other non-string gives nullopt, so a caller can
    // tell a missing member from one of the wrong type.
    if (v.isNull())
        return QString();
    if (!v.isString())
        return std::nullopt;
    const char* begin = nullptr;
    const char* end = nullptr;
    if (!v.getString(&begin, &end) || !begin)
        return QString();
    return FromGbk(QByteArray(begin, static_cast<qsizetype>(end - begin)));
}

std::optional<uint32_t> JsonToUInt(const Json::Value& v)
{
    try {
        // Strings, arrays and objects are turned down here before JsonCpp would throw. Null reads
        // as 0, a boolean as 0 or 1, and a real is truncated, so 3.7 gives 3; -1 makes asUInt
        // throw, which the catch below turns into nullopt.
        switch (v.type()) {
        case Json::nullValue:
        case Json::intValue:
        case Json::uintValue:
        case Json::realValue:
        case Json::booleanValue:
            return v.asUInt();
        default:
            return std::nullopt;
        }
    } catch (const Json::Exception&) {  // negative or out of range
        return std::nullopt;
    }
}

std::optional<bool> JsonToBool(const Json::Value& v)
{
    try {
        switch (v.type()) {
        case Json::nullValue:
        case Json::intValue:
        case Json::uintValue:
        case Json::realValue:
        case Json::booleanValue:
            // Null reads as false, and a nonzero number as true, so 2 gives true.
            return v.asBool();
        default:
            return std::nullopt;
        }
    } catch (const Json::Exception&) {
        return std::nullopt;
    }
}

std::optional<float> JsonToFloat(const Json::Value& v)
{
    try {
        switch (v.type()) {
        case Json::nullValue:
        case Json::intValue:
        case Json::uintValue:
        case Json::realValue:
        case Json::booleanValue:
            return v.asFloat();
        default:
            return std::nullopt;
        }
    } catch (const Json::Exception&) {
        return std::nullopt;
    }
}

const Json::Value& JsonMember(const Json::Value& obj, const char* key)
{
    // A static null gives the function something to return by reference for a missing member; it
    // lives until the program ends.
    static const Json::Value null;
    if (!obj.isObject())
        return null;
    // The key is passed as a byte range. The isObject check above is needed first because find
    // only works on objects.
    const Json::Value* found = obj.find(key, key + std::strlen(key));
    return found ? *found : null;
}
