#pragma once

#include <QByteArray>
#include <QString>

#include <json/json.h>

#include <cstdint>
#include <optional>

// JSON helpers shared by the catalogue, configuration files and database.
// Strings inside these files are code page 936 bytes; numbers are read the way
// JsonCpp converts them, but a value of the wrong type gives nullopt instead of
// an exception, so a malformed file is reported as such and never ends the program.

// Parses with comments collected. False on a syntax error or any reader exception.
bool ParseJson(const QByteArray& bytes, Json::Value* root, std::string* error = nullptr);

// JsonCpp's styled layout: tab indentation, " : " between key and value,
// members in ascending byte order, a final newline. String bytes are written
// as they are (code page 936 text stays readable).
QByteArray StyledJsonBytes(const Json::Value& root);

// Text <-> JSON string value in code page 936.
Json::Value JsonString(const QString& text);
std::optional<QString> JsonToText(const Json::Value& v);  // null reads as ""

// Conversions as JsonCpp's asUInt / asBool / asFloat would do them, or nullopt
// where JsonCpp would throw (strings, arrays, objects, out-of-range numbers).
std::optional<uint32_t> JsonToUInt(const Json::Value& v);
std::optional<bool> JsonToBool(const Json::Value& v);
std::optional<float> JsonToFloat(const Json::Value& v);

// Member of an object, or a null value when `obj` is not an object or lacks it.
const Json::Value& JsonMember(const Json::Value& obj, const char* key);
