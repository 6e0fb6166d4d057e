#pragma once

#include <QByteArray>
#include <QString>

// Replaces a file atomically: writes a temporary file in the same folder,
// flushes it and renames it over the target. The old file survives any failure.
bool WriteFileAtomically(const QString& path, const QByteArray& bytes, QString* error = nullptr);

// Opens the file for appending, writes, flushes and closes it.
bool AppendToFile(const QString& path, const QByteArray& bytes, QString* error = nullptr);

// Reads a whole file up to maxBytes. Fails (with a message) when it is larger.
bool ReadWholeFile(const QString& path, qint64 maxBytes, QByteArray* out, QString* error = nullptr);
