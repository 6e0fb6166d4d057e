#pragma once

#include <QString>

// The data root: the folder of the running executable, without a trailing
// separator, unless overridden (the --data-dir option, tests, packages).
// When the executable's path cannot be found it writes
// "GetModuleFileName failed!" (or "Invalid module path format!" for a path
// without a separator) to the debug output and returns an empty string.
QString ModuleDirectory();
void SetModuleDirectory(const QString& folder);

// Cuts a full file path before its last '\' (or, when there is none, its last
// '/'). Empty when the path has no separator.
QString DirectoryOfPath(const QString& path);

// The one file-name rule: trims, then ":" "/" "\\" -> "-", "*" -> "x", "?" removed,
// "\"" -> "'", "<" -> "lt", ">" -> "gt", "|" -> "-" (a production lot ID, say).
QString SanitizeFileName(const QString& text);

// A name from a data file (a model name) made safe to use as one folder or file
// name below the data root: separators and the characters Windows forbids are
// mapped as SanitizeFileName does, "." and ".." become "_". Ordinary names are
// returned unchanged.
QString SafePathComponent(const QString& name);
