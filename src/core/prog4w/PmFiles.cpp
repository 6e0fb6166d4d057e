/*
 * Files of the production page: the JSON bytes of an exported database entry, the save name
 * proposed for them, the folder that takes lot records and a test of whether a folder accepts new
 * files. The functions share no state and can be called in any order.
 */
#include "core/prog4w/PmFiles.h"

#include "core/data/Fields4w.h"
#include "core/data/JsonText.h"
#include "core/data/LotRecord.h"
#include "core/data/ModuleDirectory.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

QByteArray PmExportBytes(const DatabaseEntry& e)
{
    Json::Value root(Json::objectValue);
    root["PowerID"] = e.PowerID;
    root["ModelName"] = JsonString(e.ModelName);
    for (const Field4w& f : Fields4w())
        root[f.key] = f.fromEntry(e);
    root["GenTime"] = JsonString(e.GenTime);
    root["Description"] = JsonString(e.Description);
    return StyledJsonBytes(root);
}

QString PmExportFileName(const DatabaseEntry& entry, const QString& modelName, const LocalTime& today)
{
    // Example: the date, "KV-040W-4W" and "(Warehouse A)" joined without a separator between date
    // and model; both names pass through SafePathComponent.
    return FormatDate(today, false) + SafePathComponent(modelName) + QLatin1Char('(')
           + SafePathComponent(entry.Description) + QLatin1Char(')');
}

PmCsvFolder PreparePmCsvFolder(const QString& stored, const QString& dataRoot)
{
    PmCsvFolder out;
    // A stored folder that still exists is used as it is, and storeIt stays false because the
    // settings already hold it.
    if (!stored.isEmpty() && QFileInfo(stored).isDir()) {
        out.folder = stored;
        return out;
    }
    const QString folder = dataRoot + QStringLiteral("/ConfiguratorData");
    std::error_code ec;
    const std::filesystem::path dir(folder.toStdU16String());
    if (!std::filesystem::is_directory(dir, ec)) {
        ec.clear();
        std::filesystem::create_directories(dir, ec);
        if (ec || !std::filesystem::is_directory(dir)) {
            // Creation may report no error and still leave no folder; not_a_directory then
            // supplies the code for the message.
            const int code = ec ? ec.value() : static_cast<int>(std::errc::not_a_directory);
            out.error =
                QString::asprintf("Failed to create log directory: %s (Error: %d)", qUtf8Printable(folder), code);
            return out;
        }
    }
    out.folder = folder;
    out.storeIt = true;
    return out;
}

bool ProbeFolderWritable(const QString& folder)
{
    // The process id in the name keeps instances running side by side from using the same probe
    // file.
    const QString name = QString::asprintf("__test_write_%08llX.tmp",
                                           static_cast<unsigned long long>(QCoreApplication::applicationPid()));
    QFile probe(QDir(folder).filePath(name));
    // NewOnly fails when the file already exists, so a leftover probe with the same name also
    // gives false.
    if (!probe.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    probe.close();
    probe.remove();
    return true;
}
