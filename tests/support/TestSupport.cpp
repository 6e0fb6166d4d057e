#include "TestSupport.h"

#include <QtGlobal>

QString SourceDir() { return qEnvironmentVariable("VT_SOURCE_DIR"); }
QString BinaryDir() { return qEnvironmentVariable("VT_BINARY_DIR"); }
