/*
 * Tests ReadWholeFile and RegularFileSize on a regular file, a symbolic link to it, a FIFO, a
 * folder, a character device and a missing path. POSIX mkfifo and /dev/zero tie the test to
 * systems that have them.
 */
#include "core/data/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

// Files the tool reads on the window's thread are opened only when they are regular files of a
// plausible size: a FIFO, a device or a folder under the name is refused at once, never waited on.
TEST(ReadWholeFile, ReadsOnlyRegularFilesUpToTheLimit)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString regular = dir.filePath(QStringLiteral("Driver.kv"));
    {
        QFile f(regular);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("0123456789");
    }
    const QString fifo = dir.filePath(QStringLiteral("GWCron.bin"));
    // mkfifo returns 0 on success; mode 0600 gives the FIFO to the owner only.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString folder = dir.filePath(QStringLiteral("folder.json"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString link = dir.filePath(QStringLiteral("link.kv"));
    ASSERT_TRUE(QFile::link(regular, link));

    const struct {
        const char* name;
        QString path;
        qint64 limit;
        bool ok;
        QString error;
    } cases[] = {
        {"regular file", regular, 10, true, QString()},
        {"link to a regular file", link, 10, true, QString()},
        {"one byte over the limit", regular, 9, false, regular + QStringLiteral(" is larger than 9 bytes")},
        {"FIFO", fifo, 1 << 20, false, fifo + QStringLiteral(" is not a regular file")},
        {"folder", folder, 1 << 20, false, folder + QStringLiteral(" is not a regular file")},
        {"character device", QStringLiteral("/dev/zero"), 1 << 20, false,
         QStringLiteral("/dev/zero is not a regular file")},
        {"missing", dir.filePath(QStringLiteral("none")), 10, false, QString()},
    };
    // A failing case compares the exact message when one is listed; the missing path only needs an
    // error starting "Cannot open ".
    for (const auto& c : cases) {
        QByteArray bytes;
        QString error;
        EXPECT_EQ(ReadWholeFile(c.path, c.limit, &bytes, &error), c.ok) << c.name;
        if (c.ok)
            EXPECT_EQ(bytes, QByteArray("0123456789")) << c.name;
        else if (!c.error.isEmpty())
            EXPECT_EQ(error, c.error) << c.name;
        else
            EXPECT_TRUE(error.startsWith(QStringLiteral("Cannot open "))) << c.name;
    }
    // RegularFileSize follows the link to its target and returns -1 for anything that is not a
    // regular file, an empty path included.
    EXPECT_EQ(RegularFileSize(regular), 10);
    EXPECT_EQ(RegularFileSize(link), 10);
    EXPECT_EQ(RegularFileSize(fifo), -1);
    EXPECT_EQ(RegularFileSize(folder), -1);
    EXPECT_EQ(RegularFileSize(QString()), -1);
}
