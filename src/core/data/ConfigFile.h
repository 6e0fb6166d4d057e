#pragma once

#include "core/data/DriverCatalogue.h"
#include "core/data/DriverParamBlock.h"

#include <QByteArray>
#include <QString>

class Clock;
class Prompts;

// Configuration files carry the settings of a driver between sessions:
// 4-wire files (keys "PowerID", "OutputCurrent_x1mA[0]", ...), 3-wire files
// (keys "00_PowerID", "01_ModelName", "Curve_...", "OTP_...", ...) and the
// per-model default files of 3-wire models in <data root>/Default/<model>.json.
// Strings are code page 936.

// The exact file bytes (JsonCpp's styled layout, final newline).
QByteArray ConfigFile4wBytes(const DriverModel& model, const DriverParamBlock& block);
QByteArray ConfigFile3wBytes(const DriverModel& model, const DriverParamBlock& block);

// "2025-3-07 ModelX_Setting": the name a save dialog proposes.
QString DefaultConfigFileName(const DriverModel& model, const Clock& clock);

// Ask for a target with the "Save File" dialog and write the file (replaced
// atomically). False when cancelled (nothing shown) or when writing failed
// (the failure is shown).
bool WriteConfigFile4w(const DriverModel& model, const DriverParamBlock& block, Prompts& prompts, const Clock& clock);
bool WriteConfigFile3w(const DriverModel& model, const DriverParamBlock& block, Prompts& prompts, const Clock& clock);

// Ask for a file with the "Open Configure..." dialog and import it.
// 4-wire: the model is looked up in the catalogue file; on a hit *model becomes
// it and *block takes PowerID and the settings (missing keys read 0). On a miss
// *model holds DriverModel::unresolved() and "Driver model not found\r\n" is shown.
// With a page catalogue the model must be in it too (the file lists 3-wire
// models as well), or the import fails the same way.
// 3-wire: the model is looked up in `catalogue`; present keys overwrite their
// fields, absent keys leave them. On any failure *block is unchanged.
bool ImportConfigFile4w(Prompts& prompts, DriverModel* model, DriverParamBlock* block,
                        const DriverCatalogue* pageCatalogue = nullptr);
bool ImportConfigFile3w(const DriverCatalogue& catalogue, Prompts& prompts, DriverModel* model,
                        DriverParamBlock* block);
// The same from the bytes of a chosen file (no dialog).
bool ImportConfigBytes4w(const QByteArray& bytes, Prompts& prompts, DriverModel* model, DriverParamBlock* block,
                         const DriverCatalogue* pageCatalogue = nullptr);
bool ImportConfigBytes3w(const QByteArray& bytes, const DriverCatalogue& catalogue, Prompts& prompts,
                         DriverModel* model, DriverParamBlock* block);

// <data root>/Default/<model name>.json
QString DefaultConfigPath(const QString& modelName);

// Loads the default configuration of a 3-wire model into *block. False (block
// unchanged) when the model is not in the catalogue (no message) or on any of
// the file's failures (with its message).
bool LoadDefaultConfig(const DriverCatalogue& catalogue, uint16_t powerId, DriverParamBlock* block, Prompts& prompts);
// The same from a default file's bytes; the messages of the parse steps.
bool ApplyDefaultConfigBytes(const QByteArray& bytes, uint16_t powerId, DriverParamBlock* block, Prompts& prompts);
