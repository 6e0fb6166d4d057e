#pragma once

#include "core/link/ReportRecord.h"

#include <QString>

// One communication-log line: "hh:mm:ss::ms <-Tx(65Byte)" then the 64 bytes
// after the report number as "%02X " each, then "\r\n".
QString FormatComLogLine(const ReportRecord& record);
