#pragma once

#include <QByteArray>
#include <QString>

// The project file written by File > Save As: compact JSON and one line feed.
QByteArray ProjectFileBytes();

// Writes the project file atomically. On failure returns false and sets error.
bool WriteProjectFile(const QString& path, QString* error);
