/*
 * Writes and reads files with one failure convention: each function returns false and, when error
 * is non-null, fills it with a message naming the path. Replacing writes go through QSaveFile,
 * which only renames its temporary file over the target on commit, and appends go through a plain
 * QFile. Reads go through OpenRegularFile, which checks the type and size on a POSIX descriptor
 * before a QFile takes it over; ReadWholeFile builds on it. RegularFileSize only inspects the
 * name.
 */
#include "core/data/SafeFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool WriteFileAtomically(const QString& path, const QByteArray& bytes, QString* error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = QStringLiteral("Cannot create %1: %2").arg(path, file.errorString());
        return false;
    }
    // A short write counts as a failure; cancelWriting discards the temporary file, so the target
    // is untouched.
    if (file.write(bytes) != bytes.size()) {
        if (error)
            *error = QStringLiteral("Cannot write %1: %2").arg(path, file.errorString());
        file.cancelWriting();
        return false;
    }
    // The rename over the target happens in commit, so a failure here also leaves the old file in
    // place.
    if (!file.commit()) {
        if (error)
            *error = QStringLiteral("Cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

bool AppendToFile(const QString& path, const QByteArray& bytes, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        if (error)
            *error = QStringLiteral("Cannot open %1: %2").arg(path, file.errorString());
        return false;
    }
    // flush pushes Qt's buffer to the system so a write error shows up here; it is skipped when
    // the write was already short.
    const bool ok = file.write(bytes) == bytes.size() && file.flush();
    if (!ok && error)
        *error = QStringLiteral("Cannot write %1: %2").arg(path, file.errorString());
    file.close();
    return ok;
}

bool OpenRegularFile(QFile* file, const QString& path, qint64 maxBytes, QString* error)
{
    const QByteArray name = QFile::encodeName(path);
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    // errno is read straight after the failed open, before anything else can change it.
    if (fd < 0) {
        if (error)
            *error = QStringLiteral("Cannot open %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    struct stat st {};
    // fstat looks at the descriptor, so the type and size checked are those of the file actually
    // opened, not of whatever the name points to later.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        if (error)
            *error = QStringLiteral("%1 is not a regular file").arg(path);
        return false;
    }
    if (st.st_size > maxBytes) {
        ::close(fd);
        if (error)
            *error = QStringLiteral("%1 is larger than %2 bytes").arg(path).arg(maxBytes);
        return false;
    }
    // Clearing O_NONBLOCK gives later reads normal blocking behaviour; if F_GETFL fails, the flag
    // stays set.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    // With AutoCloseHandle the QFile owns the descriptor on success; on failure it is closed here
    // instead.
    if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        if (error)
            *error = QStringLiteral("Cannot open %1: %2").arg(path, file->errorString());
        return false;
    }
    return true;
}

bool ReadWholeFile(const QString& path, qint64 maxBytes, QByteArray* out, QString* error)
{
    QFile file;
    if (!OpenRegularFile(&file, path, maxBytes, error))
        return false;
    *out = file.read(maxBytes + 1);
    // One byte more than the limit is read, so a file that grew after the fstat check is caught:
    // with maxBytes 100 and a file now 150 bytes long, read returns 101 bytes and the call fails.
    if (out->size() > maxBytes) {
        if (error)
            *error = QStringLiteral("%1 is larger than %2 bytes").arg(path).arg(maxBytes);
        return false;
    }
    return true;
}

qint64 RegularFileSize(const QString& path)
{
    const QFileInfo info(path);
    // QFileInfo follows symbolic links, so a link to a regular file reports that file's size.
    return !path.isEmpty() && info.isFile() ? info.size() : -1;
}
