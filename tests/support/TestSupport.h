#pragma once

#include <QString>

// Folder of the source tree and of the build tree, as CTest passes them.
QString SourceDir();
QString BinaryDir();

// Copies a folder with everything in it (e.g. res/data into a test's data root).
bool CopyTree(const QString& from, const QString& to);

// Makes `path` a fresh data root: whatever it held goes, the shipped res/data is copied in.
bool FreshDataRoot(const QString& path);
