// The data files at the sizes a long-used installation reaches, each against a
// plain read or write of the same bytes on the same run, so that the cost of our
// parsing and writing shows apart from the disk's:
//   BM_LoadCatalogue     a 1 MiB driver catalogue (LoadCatalogue, 3-wire models)
//   BM_DatabaseAdd       add one entry to a database of 5,000 entries
//   BM_DatabaseList      list one model's entries of that database
//   BM_LotRows           append lot-record rows, one file open per row as a lot run does
// Prints, as its last lines:
//   catalogue_ratio=X   LoadCatalogue / reading the file's bytes
//   database_ratio=Y    (add + list) / (the reads and the write they make done plainly: the
//                       file read twice and its bytes written once)
//   lot_ratio=Z         10,000 rows through AppendLotRecord / 10,000 plain appends of the same lines
// Each time is the median of a few runs, so one burst of load elsewhere does not decide it.

#include "core/app/Clock.h"
#include "core/app/Prompts.h"
#include "core/data/ConfigDatabase.h"
#include "core/data/DriverCatalogue.h"
#include "core/data/DriverParamBlock.h"
#include "core/data/JsonText.h"
#include "core/data/LotRecord.h"
#include "core/data/ModuleDirectory.h"
#include "core/data/TextCodec.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <json/json.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr qint64 kCatalogueBytes = kMaxCatalogueBytes - 4096;  // just below the 1 MiB limit
constexpr int kDatabaseEntries = 5000;
constexpr int kDatabaseModels = 4;
constexpr int kLotRows = 10000;
constexpr int kRuns = 5;

// Message boxes are answered OK and the last one kept for a failure's report.
class SilentPrompts final : public Prompts {
public:
    MsgResult message(const QString& text, const QString&, MsgIcon, MsgButtons) override
    {
        last = text;
        return MsgResult::Ok;
    }
    std::optional<QString> openFile(const FileDialogSpec&) override { return std::nullopt; }
    std::optional<QString> saveFile(const FileDialogSpec&) override { return std::nullopt; }
    std::optional<QString> browseFolder(const QString&, const QString&) override { return std::nullopt; }
    QString last;
};

// One fixed day, so that every row lands in the same lot record file.
class BenchClock final : public Clock {
public:
    LocalTime now() const override { return LocalTime::fromDateTime(QDateTime(QDate(2026, 12, 13), QTime(9, 30, 0))); }
};

double Milliseconds(SteadyClock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The median time of `runs` calls of fn, in ms.
double Median(int runs, const std::function<void()>& fn)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = SteadyClock::now();
        fn();
        times.push_back(Milliseconds(SteadyClock::now() - start));
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// A catalogue of 3-wire style records (every flag present) just under `bytes`,
// laid out as the shipped one is.
QByteArray MakeCatalogue(qint64 bytes)
{
    QByteArray out = "{\n\t\"Vendor\" : \"Korvani\",\n\t\"SubFolder\" : [\n";
    const QByteArray end = "\n\t]\n}\n";
    for (int id = 1;; ++id) {
        const QByteArray record =
            QStringLiteral(
                "\t\t{\n\t\t\t\"PowerID\" : %1,\n\t\t\t\"ModelName\" : \"KV-%2W-3W\",\n"
                "\t\t\t\"MaxOutVoltage_V\" : 54,\n\t\t\t\"MinOutputCurrent_mA\" : 350,\n"
                "\t\t\t\"MaxOutputCurrent_mA\" : 1400,\n\t\t\t\"MinOutPutPercent_MinLimit\" : 1.0,\n"
                "\t\t\t\"MinOutPutPercent_MaxLimit\" : 10.0,\n\t\t\t\"ONTime\" : true,\n"
                "\t\t\t\"StartCounter\" : true,\n\t\t\t\"TemperatureEvent\" : false,\n"
                "\t\t\t\"ISP_Enable\" : true,\n\t\t\t\"OTP_Enable\" : true,\n"
                "\t\t\t\"ExNTC_Enable\" : false,\n\t\t\t\"LightSensor_Enable\" : true,\n"
                "\t\t\t\"SW_Enable\" : true,\n\t\t\t\"TimerDimming_Enable\" : true,\n"
                "\t\t\t\"EOL_Enable\" : false,\n\t\t\t\"CLO_Enable\" : true\n\t\t}")
                .arg(id)
                .arg(id, 4, 10, QLatin1Char('0'))
                .toLatin1();
        if (out.size() + record.size() + 2 + end.size() > bytes)
            break;
        if (id > 1)
            out += ",\n";
        out += record;
    }
    return out + end;
}

// A database of `entries` entries spread over `models` models, written as the tool writes it.
QByteArray MakeDatabase(int entries, int models)
{
    Json::Value root(Json::objectValue);
    for (int i = 0; i < entries; ++i) {
        const int model = i % models;
        Json::Value e(Json::objectValue);
        e["PowerID"] = model + 1;
        e["Description"] = JsonString(QStringLiteral("Lot %1 warm white 700 mA").arg(i));
        e["GenTime"] = JsonString(QStringLiteral("2026-12-%1 08:%2:%3").arg(1 + i % 28).arg(i % 60).arg(i % 59));
        e["ModelName"] = JsonString(QStringLiteral("KV-%1W-4W").arg(40 + 20 * model, 3, 10, QLatin1Char('0')));
        e["OutputCurrent_x1mA[0]"] = 700 + i % 300;
        e["OutputCurrent_x1mA[1]"] = 700 + i % 300;
        e["CurveSel"] = i % 5;
        e["MaxDimmerThreshold_x10mV"] = 900;
        e["MinDimmerThreshold_x10mV"] = 100;
        e["MinOutputPercent"] = 100;
        e["DimtoOFF"] = i % 2;
        e["DriverOnThreshold_x10mV"] = 60;
        e["DriverOffThreshold_x10mV"] = 40;
        root[QStringLiteral("KV-%1W-4W").arg(40 + 20 * model, 3, 10, QLatin1Char('0')).toStdString()].append(e);
    }
    return StyledJsonBytes(root);
}

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

bool WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size() && file.flush();
}

// A data root in a temporary folder with the three files in it.
struct DataRoot {
    DataRoot()
    {
        SetModuleDirectory(dir.path());
        catalogue = MakeCatalogue(kCatalogueBytes);
        WriteAll(CataloguePath(), catalogue);
        QDir().mkpath(DatabaseFolder());
        database = MakeDatabase(kDatabaseEntries, kDatabaseModels);
        WriteAll(DatabasePath(), database);
        model.PowerID = 1;
        model.ModelName = QStringLiteral("KV-040W-4W");
        block.PowerID = 1;
    }

    bool loadCatalogue()
    {
        DriverCatalogue models;
        return LoadCatalogue(CatalogueFamily::ThreeWire, &models, prompts) && models.size() == 100;
    }

    // Adds one more entry; the database keeps growing by one entry per call.
    bool addEntry() { return AddEntry(model, block, QStringLiteral("Bench entry %1").arg(++added), prompts, clock); }

    bool listModel()
    {
        std::vector<DatabaseEntry> entries;
        return ListEntries(model.ModelName, &entries, prompts) && entries.size() >= kDatabaseEntries / kDatabaseModels;
    }

    // One lot-record row as the design page writes it for a programmed driver.
    bool appendRow(int number, const QString& folder)
    {
        const QString row = LotProgrammingRow(number, model.ModelName, block, block);
        return AppendLotRecord(ProgrammerFamily::FourWire, LotRecorder::Programming, folder, row, true, prompts, clock);
    }

    QTemporaryDir dir;
    QByteArray catalogue;
    QByteArray database;
    DriverModel model;
    DriverParamBlock block;
    SilentPrompts prompts;
    BenchClock clock;
    int added = 0;
};

DataRoot& Root()
{
    static DataRoot root;
    return root;
}

void BM_LoadCatalogue(benchmark::State& state)
{
    for (auto _ : state)
        if (!Root().loadCatalogue())
            state.SkipWithError("the catalogue did not load");
}
BENCHMARK(BM_LoadCatalogue)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_DatabaseAdd(benchmark::State& state)
{
    for (auto _ : state)
        if (!Root().addEntry())
            state.SkipWithError("the entry was not added");
}
BENCHMARK(BM_DatabaseAdd)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_DatabaseList(benchmark::State& state)
{
    for (auto _ : state)
        if (!Root().listModel())
            state.SkipWithError("the model was not listed");
}
BENCHMARK(BM_DatabaseList)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_LotRows(benchmark::State& state)
{
    int number = 0;
    for (auto _ : state)
        if (!Root().appendRow(++number, QStringLiteral("Lot benchmark")))
            state.SkipWithError("the row was not appended");
}
BENCHMARK(BM_LotRows)->Unit(benchmark::kMicrosecond)->Iterations(1000);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    DataRoot& root = Root();
    bool ok = true;
    const QString plainPath = root.dir.filePath(QStringLiteral("plain.bin"));

    // Catalogue: LoadCatalogue against reading the same file.
    const double catalogue = Median(kRuns, [&] { ok = root.loadCatalogue() && ok; });
    const double catalogueRead = Median(kRuns, [&] { ok = ReadAll(CataloguePath()).size() > 0 && ok; });

    // Database: one entry added (read, parse, add, write the whole file atomically)
    // and one model listed (read, parse), against reading the file and writing its
    // bytes to another file. The fsync of the atomic replacement is part of ours.
    const double add = Median(kRuns, [&] { ok = root.addEntry() && ok; });
    const double list = Median(kRuns, [&] { ok = root.listModel() && ok; });
    const QByteArray databaseBytes = ReadAll(DatabasePath());
    const double databaseRead =
        Median(kRuns, [&] { ok = ReadAll(DatabasePath()).size() == databaseBytes.size() && ok; });
    const double databaseWrite = Median(kRuns, [&] { ok = WriteAll(plainPath, databaseBytes) && ok; });
    const double databasePlain = 2 * databaseRead + databaseWrite;

    // Lot records: rows through AppendLotRecord into a fresh file against opening,
    // appending and closing a file per line with the same bytes.
    const QString lotFolder = QStringLiteral("Lot ratio");
    std::vector<QByteArray> lines;
    lines.reserve(kLotRows);
    for (int i = 1; i <= kLotRows; ++i)
        lines.push_back(ToGbk(QStringLiteral("\r\n")
                              + LotProgrammingRow(i, root.model.ModelName, root.block, root.block)
                              + FormatDate(root.clock.now(), true)));
    const double lot = Median(3, [&] {
        QFile::remove(LotRecordPath(LotRecorder::Programming, lotFolder, root.clock.now()));
        for (int i = 1; i <= kLotRows; ++i)
            ok = root.appendRow(i, lotFolder) && ok;
    });
    const double lotPlain = Median(3, [&] {
        QFile::remove(plainPath);
        for (const QByteArray& line : lines) {
            QFile file(plainPath);
            ok = file.open(QIODevice::WriteOnly | QIODevice::Append) && file.write(line) == line.size() && ok;
        }
    });

    if (!ok) {
        std::fprintf(stderr, "bench_data: an operation failed (last message: %s)\n", qPrintable(root.prompts.last));
        return 1;
    }
    std::printf("catalogue: %lld bytes loaded in %.2f ms, read in %.3f ms\n",
                static_cast<long long>(root.catalogue.size()), catalogue, catalogueRead);
    std::printf("database: %d entries (%lld bytes): add %.2f ms, list %.2f ms; plain read %.3f ms, write %.3f ms\n",
                kDatabaseEntries + root.added, static_cast<long long>(databaseBytes.size()), add, list, databaseRead,
                databaseWrite);
    std::printf("lot records: %d rows in %.1f ms (%.1f us a row); plain appends %.1f ms\n", kLotRows, lot,
                1000.0 * lot / kLotRows, lotPlain);
    std::printf("catalogue_ratio=%.1f\n", catalogue / catalogueRead);
    std::printf("database_ratio=%.1f\n", (add + list) / databasePlain);
    std::printf("lot_ratio=%.1f\n", lot / lotPlain);
    return 0;
}
