#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

// udev compares ATTRS values as strings: the ids must be written in lower-case
// hex as sysfs shows them, and the file must sort before 73-seat-late.rules,
// where the "uaccess" tag is acted on.
TEST(UdevRule, GrantsSeatAccessToBothProgrammers)
{
    if (SourceDir().isEmpty())
        GTEST_SKIP() << "VT_SOURCE_DIR not set";
    const QStringList files = QDir(SourceDir() + "/res/udev").entryList({"*.rules"}, QDir::Files);
    ASSERT_EQ(files.size(), 1);
    EXPECT_LT(files[0], QStringLiteral("73-seat-late.rules"));

    QFile file(SourceDir() + "/res/udev/" + files[0]);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    QStringList products;
    const QRegularExpression rule(
        R"re(^SUBSYSTEM=="hidraw", ATTRS\{idVendor\}=="0483", ATTRS\{idProduct\}=="([0-9a-f]{4})", TAG\+="uaccess"$)re");
    for (const QString& raw : QString::fromUtf8(file.readAll()).split('\n')) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QRegularExpressionMatch m = rule.match(line);
        ASSERT_TRUE(m.hasMatch()) << line.toStdString();
        products << m.captured(1);
    }
    products.sort();
    EXPECT_EQ(products, (QStringList{"004f", "0050"}));
}
