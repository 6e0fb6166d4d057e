#pragma once

#include <QByteArray>
#include <QString>

class QFile;

// Replaces a file atomically: writes a temporary file in the same folder,
// flushes it and renames it over the target. The old file survives any failure.
bool WriteFileAtomically(const QString& path, const QByteArray& bytes, QString* error = nullptr);

// Opens the file for appending, writes, flushes and closes it.
bool AppendToFile(const QString& path, const QByteArray& bytes, QString* error = nullptr);

// Opens a file for reading only when it is a regular file of at most maxBytes.
// The type is checked on the opened descriptor, which is opened without waiting,
// so a FIFO, a device or a folder under the name never blocks the caller and is
// refused (with a message); nothing is read.
bool OpenRegularFile(QFile* file, const QString& path, qint64 maxBytes, QString* error = nullptr);

// Reads a whole regular file up to maxBytes (OpenRegularFile). Fails (with a
// message) when it is larger or is not a regular file.
bool ReadWholeFile(const QString& path, qint64 maxBytes, QByteArray* out, QString* error = nullptr);

// The size of a regular file under the name, or -1 (missing, a folder, a FIFO,
// a device). Looks at the name only: nothing is opened.
qint64 RegularFileSize(const QString& path);
