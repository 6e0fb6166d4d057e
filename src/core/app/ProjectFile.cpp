/*
 * Builds the fixed project file content with jsoncpp and writes it atomically through
 * WriteFileAtomically.
 */
#include "core/app/ProjectFile.h"

#include "core/data/SafeFile.h"

#include <json/json.h>

QByteArray ProjectFileBytes()
{
    Json::Value root(Json::objectValue);
    root["Project"] = "Lumidesk";
    Json::Value sub(Json::arrayValue);
    for (const char* name : {"DALIGW_Number", "DALIPannel_Number", "DALISensor_Number"}) {
        Json::Value item(Json::objectValue);
        item[name] = 0;
        sub.append(item);
    }
    root["SubFolder"] = sub;

    Json::StreamWriterBuilder builder;
    // No indentation and no comments give one compact line, such as
    // {"Project":"Lumidesk","SubFolder":[{"DALIGW_Number":0},...]}, to which a line feed is added.
    builder["indentation"] = "";
    builder["commentStyle"] = "None";
    const std::string text = Json::writeString(builder, root) + "\n";
    return QByteArray::fromStdString(text);
}

bool WriteProjectFile(const QString& path, QString* error)
{
    return WriteFileAtomically(path, ProjectFileBytes(), error);
}
