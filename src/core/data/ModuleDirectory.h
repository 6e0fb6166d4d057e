#pragma once

#include <QString>

// The data root: the folder of the running executable, without a trailing
// separator, unless overridden (the --data-dir option, tests, packages).
QString ModuleDirectory();
void SetModuleDirectory(const QString& folder);
