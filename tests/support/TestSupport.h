#pragma once

#include <QString>

// Folder of the source tree and of the build tree, as CTest passes them.
QString SourceDir();
QString BinaryDir();
