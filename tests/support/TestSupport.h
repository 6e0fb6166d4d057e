#pragma once

#include <QString>

// Folder of the source tree and of the build tree, as CTest passes them.
QString SourceDir();
QString BinaryDir();

// Copies a folder with everything in it (e.g. res/data into a test's data root).
bool CopyTree(const QString& from, const QString& to);
