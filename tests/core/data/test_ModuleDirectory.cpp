/*
 * Tests the path helpers: cutting a path down to its folder, overriding the folder the data files
 * are read from, and turning names taken from data files into a single path component.
 */
#include "core/data/ModuleDirectory.h"

#include <QFileInfo>

#include <gtest/gtest.h>

TEST(ModuleDirectory, CutsThePathBeforeItsLastSeparator)
{
    const struct {
        const char* path;
        const char* dir;
    } cases[] = {
        {"C:\\Tools\\Velantis\\velantis.exe", "C:\\Tools\\Velantis"},
        {"/opt/velantis/bin/velantis-tool", "/opt/velantis/bin"},
        {"C:\\Tools/odd\\velantis.exe", "C:\\Tools/odd"},  // a backslash wins over a later slash
        {"velantis.exe", ""},
    };
    // The cut is made at the last separator of either kind; a path with no separator gives an
    // empty folder.
    for (const auto& c : cases)
        EXPECT_EQ(DirectoryOfPath(QString::fromLatin1(c.path)), QString::fromLatin1(c.dir)) << c.path;
}

TEST(ModuleDirectory, OverrideAndDefault)
{
    // The override drops a trailing slash, and an empty string returns to the default folder.
    SetModuleDirectory(QStringLiteral("/tmp/velantis-data/"));
    EXPECT_EQ(ModuleDirectory(), QStringLiteral("/tmp/velantis-data"));
    SetModuleDirectory(QString());
#if defined(Q_OS_LINUX)
    // Without an application object the executable's own folder is used.
    EXPECT_EQ(ModuleDirectory(),
              QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget().section(QLatin1Char('/'), 0, -2));
#endif
    EXPECT_FALSE(ModuleDirectory().endsWith(QLatin1Char('/')));
}

TEST(ModuleDirectory, NamesFromDataFilesStayOnePathComponent)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"KV-040W-4W", "KV-040W-4W"},
        {"..", "_"},
        {".", "_"},
        {"../../etc", "..-..-etc"},
        {"a\\b:c*d?e\"f<g>h|i", "a-b-cxde'fltggth-i"},
        {" spaced ", " spaced "},  // kept as the catalogue spells it
    };
    // Unlike SanitizeFileName, outer spaces are kept; "." or ".." alone become "_", so a name
    // cannot stand for the folder itself or its parent.
    for (const auto& c : cases)
        EXPECT_EQ(SafePathComponent(QString::fromLatin1(c.in)), QString::fromLatin1(c.out)) << c.in;
}
