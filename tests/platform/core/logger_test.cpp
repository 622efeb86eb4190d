/*
 * Covers how log messages are rendered, which arguments are masked, which lines reach Qt's message
 * handler and which are kept in memory. Formatting is tested directly through Logger::format,
 * while delivery is tested by logging through Logger objects. The privacy switch, the recent
 * entries, the filter rules and the message handler are shared by the whole process, so the order
 * of setup and restoring matters.
 */
#include "platform/core/logformatter.h"
#include "platform/core/logger.h"

#include <gtest/gtest.h>

#include <QLoggingCategory>
#include <QRegularExpression>

namespace lv {
namespace {

// Qt takes the message handler as a plain function pointer, so the lambda installed below cannot
// capture anything. It reaches its list through this function instead.
QList<QtMsgType>& writtenTypes()
{
    static QList<QtMsgType> types;
    return types;
}

class LoggerTest : public ::testing::Test {
protected:
    // The switch and the recent entries are static and outlast a test, so each test starts with
    // masking on and no entries.
    void SetUp() override
    {
        Logger::setPrivateLoggingEnabled(false);
        Logger::clearRecentEntries();
    }
    void TearDown() override { Logger::setPrivateLoggingEnabled(false); }
};

TEST_F(LoggerTest, PrivacyFollowsTheSpecifierAndTheArgumentKind)
{
    // The expected mask is computed rather than spelled out, so the cases test where masking
    // applies and not the hash value itself.
    const QString masked = LogFormatter::maskHash(QStringLiteral("/home/a/secret.jpg"));
    // Strings are masked unless marked public, while numbers are shown unless marked private. The
    // private 9 is masked by the hash of its text "9", and 1 shifted by 40 is 1099511627776.
    const struct {
        QString message;
        QString expected;
    } cases[] = {
        {Logger::format("Commit failed %{public}s: %{private,mask.hash}s", {"id-7", "/home/a/secret.jpg"}),
         "Commit failed id-7: " + masked},
        {Logger::format("path %s", {"/home/a/secret.jpg"}), "path " + masked},
        {Logger::format("path %@", {QStringLiteral("/home/a/secret.jpg")}), "path " + masked},
        {Logger::format("path %{public}@", {QStringLiteral("/x")}), "path /x"},
        {Logger::format("%d files, %lld bytes, %{private}d left", {3, qint64(1) << 40, 9}),
         "3 files, 1099511627776 bytes, " + LogFormatter::maskHash("9") + " left"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.message, c.expected);
    EXPECT_TRUE(QRegularExpression("^<mask\\.hash: '[A-Za-z0-9+/=]+'>$").match(masked).hasMatch()) << masked.toStdString();
    EXPECT_NE(masked, LogFormatter::maskHash(QStringLiteral("/home/a/other.jpg")));
}

TEST_F(LoggerTest, PrivateLoggingRevealsPrivateArguments)
{
    Logger::setPrivateLoggingEnabled(true);
    EXPECT_EQ(Logger::format("Failed %{private,mask.hash}s [%{public}s]", {"/a/b", "POSIX 28"}), "Failed /a/b [POSIX 28]");
}

TEST_F(LoggerTest, RendersNumbersAndLiterals)
{
    const QUuid id("{3f2504e0-4f89-11d3-9a0c-0305e82c3301}");
    // Flags and widths act as in printf: 7 with %02d gives 07, -42 with %5d is padded to five
    // characters, and 1 with %-3d is padded on the right. An argument that was not supplied shows
    // as <missing>.
    const struct {
        QString message;
        const char* expected;
    } cases[] = {
        {Logger::format("%.2f s, 100%%", {1.23456}), "1.23 s, 100%"},
        {Logger::format("%02d-%5d|%-3d|", {7, -42, 1}), "07-  -42|1  |"},
        {Logger::format("%{public}@ %{bool}d %d", {true, true, false}), "true true 0"},
        {Logger::format("%u %x %{public}@", {quint64(18446744073709551615ull), 255, id}),
         "18446744073709551615 ff 3F2504E0-4F89-11D3-9A0C-0305E82C3301"},
        {Logger::format("%{public}s %{public}s", {"only"}), "only <missing>"},
        {Logger::format("%{public}s at %{public}@", {"x", Date(0)}), "x at 2001-01-01T00:00:00Z"},
        {Logger::format("trailing %", {}), "trailing %"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.message, c.expected);
}

TEST_F(LoggerTest, DebugLinesAreWrittenOnlyWhenARuleTurnsThemOn)
{
    writtenTypes().clear();
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context,
                                                                const QString&) {
        // Other categories may log while the handler is installed, so only this test's lines are
        // counted.
        if (QByteArrayView(context.category) == "com.lumvale.app.DebugRuleTest")
            writtenTypes().append(type);
    });
    const Logger logger(QStringLiteral("DebugRuleTest"));
    EXPECT_FALSE(logger.isDebugEnabled());
    logger.debug("hidden %d", 1);
    logger.info("shown %d", 2);
    logger.error("shown %d", 3);
    QLoggingCategory::setFilterRules(QStringLiteral("com.lumvale.app.DebugRuleTest.debug=true"));
    // The logger was created before the rule, so this also shows that rules apply to existing
    // loggers.
    EXPECT_TRUE(logger.isDebugEnabled());
    logger.debug("shown %d", 4);
    // Rules and handler are put back before the result is checked, so later tests do not inherit
    // them.
    QLoggingCategory::setFilterRules(QString());
    qInstallMessageHandler(previous);
    // The first debug line is absent, and error() arrives as QtWarningMsg.
    EXPECT_EQ(writtenTypes(), (QList<QtMsgType>{QtInfoMsg, QtWarningMsg, QtDebugMsg}));
}

TEST_F(LoggerTest, KeepsRecentEntriesNewestLast)
{
    // Turns off output for this category. The entries must be kept all the same, since recording
    // does not depend on the filter rules.
    QLoggingCategory::setFilterRules(QStringLiteral("com.lumvale.app.RingTest=false"));
    const Logger logger(QStringLiteral("RingTest"));
    // A "." cannot occur in the masked hash, so finding the path means it leaked.
    logger.error("Failed to move %{private,mask.hash}s [%{public}s]", "/a.jpg", "POSIX 2");
    logger.notice("Moved %d", 2);
    const QList<LogEntry> entries = Logger::recentEntries();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].category, "RingTest");
    EXPECT_EQ(entries[0].level, LogLevel::error);
    EXPECT_EQ(entries[0].message, "Failed to move " + LogFormatter::maskHash("/a.jpg") + " [POSIX 2]");
    EXPECT_FALSE(entries[0].message.contains("/a.jpg"));
    EXPECT_EQ(entries[1].message, "Moved 2");
    // With the two entries above, capacity + 7 lines are logged in all, so the seven oldest must
    // fall out. Counting starts at 0, which makes the last line number capacity + 4.
    for (qsizetype i = 0; i < Logger::recentEntryCapacity + 5; ++i)
        logger.debug("line %d", i);
    const QList<LogEntry> capped = Logger::recentEntries();
    ASSERT_EQ(capped.size(), Logger::recentEntryCapacity);
    EXPECT_EQ(capped.last().message, QStringLiteral("line %1").arg(Logger::recentEntryCapacity + 4));
}

} // namespace
} // namespace lv
