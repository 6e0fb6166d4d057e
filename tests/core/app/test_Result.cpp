/*
 * Checks that a Result holds either a value or a failure message, and that a firmware transfer
 * failing on one block logs exactly one message under the link category. Half and Check build
 * results through each path the tests read: the fail factory, a bare value, a Failure, and empty
 * braces.
 */
#include "core/app/LogCategories.h"
#include "core/app/Result.h"
#include "core/link/FirmwareTransfer.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

Result<int> Half(int n)
{
    // Odd inputs fail with the number in the message, so Half(7) gives "7 is odd" and Half(8)
    // gives 4.
    if (n % 2)
        return Result<int>::fail(QStringLiteral("%1 is odd").arg(n));
    return n / 2;
}

Result<> Check(bool good)
{
    if (!good)
        return Failure{QStringLiteral("the check failed")};
    // Empty braces build a successful valueless Result, while the Failure above converts into a
    // failed one.
    return {};
}

TEST(Result, CarriesTheValueOrTheMessage)
{
    const Result<int> half = Half(8);
    ASSERT_TRUE(half.ok());
    EXPECT_EQ(half.value(), 4);
    EXPECT_TRUE(half.error().isEmpty());

    const Result<int> odd = Half(7);
    EXPECT_FALSE(odd);
    EXPECT_EQ(odd.error(), QStringLiteral("7 is odd"));

    EXPECT_TRUE(Check(true).ok());
    EXPECT_EQ(Check(false).error(), QStringLiteral("the check failed"));
}

QStringList g_messages;

void Record(QtMsgType, const QMessageLogContext& context, const QString& message)
{
    // The category name is prefixed so the expected text proves which category logged the line.
    g_messages << QString::fromLatin1(context.category) + QStringLiteral(": ") + message;
}

TEST(LogCategories, AFailedFirmwareBlockIsLoggedWithItsCommandCodeAndOffset)
{
    g_messages.clear();
    // The handler is swapped in only around the transfer and restored right after, so only
    // messages from this transfer are recorded.
    const QtMessageHandler previous = qInstallMessageHandler(Record);
    FirmwareFamily family;
    family.okCode = 0;
    family.beginCommand = 0x20;
    family.begin = [](uint32_t, uint16_t) { return 0; };
    // Only the block at offset 48 returns a code other than okCode, which is the offset and code
    // the logged message must report.
    family.writeBlock = [](const uint8_t*, uint32_t offset, uint8_t) { return offset == 48 ? 2 : 0; };
    family.finish = [](uint16_t) { return 0; };
    const FirmwareTransferResult result = TransferFirmwareImage(QByteArray(200, 'x'), family);
    qInstallMessageHandler(previous);

    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.failedAt, FirmwareStage::Block);
    ASSERT_EQ(g_messages.size(), 1);
    EXPECT_EQ(g_messages.front(),
              QStringLiteral(
                  "velantis.link: firmware transfer: command 0x21 (block) failed with code 2 at offset 48 of 200"));
}

}  // namespace
