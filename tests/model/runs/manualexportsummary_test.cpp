/*
 * Checks the title and display text that a manual export summary derives from its counts and
 * optional failure message.
 */
#include "model/runs/manualexportsummary.h"

#include <gtest/gtest.h>

namespace lv {
namespace {

TEST(ManualExportSummaryTest, TitleAndDisplayText)
{
    const QString failureMessage = QStringLiteral("Export folder is not reachable (drive unplugged?).");
    // The completed count includes the failed ones: 10 completed with 2 failed reads as "8
    // exported", and 0 completed with 1 failed reads as 0, not -1. A failure message changes the
    // title, but its text is not shown. The missing count goes into the display text alone, and -2
    // counts as nothing missing.
    const struct {
        qint64 completed;
        qint64 failed;
        std::optional<QString> failureMessage;
        qint64 missing;
        const char* title;
        const char* displayText;
    } cases[] = {
        {10, 2, std::nullopt, 3, "8 exported \u00B7 2 failed",
         "8 exported \u00B7 2 failed \u00B7 3 files are missing from this backup"},
        {0, 1, std::nullopt, 0, "0 exported \u00B7 1 failed", "0 exported \u00B7 1 failed"},
        {5, 0, std::nullopt, 0, "Export complete", "Export complete"},
        {5, 0, failureMessage, 0, "Export incomplete", "Export incomplete"},
        {0, 0, std::nullopt, 1, "Export complete", "1 file is missing from this backup"},
        {0, 0, failureMessage, 1, "Export incomplete", "Export incomplete \u00B7 1 file is missing from this backup"},
        {4, 0, std::nullopt, 1, "Export complete", "Export complete \u00B7 1 file is missing from this backup"},
        {4, 0, std::nullopt, -2, "Export complete", "Export complete"},
    };
    for (const auto& c : cases) {
        const ManualExportSummary summary{QUuid::createUuid(), c.completed, c.failed,
                                          c.failureMessage,    c.missing,   false};
        EXPECT_EQ(summary.title(), QString::fromUtf8(c.title));
        // With nothing completed and no failure, the missing note stands without the title.
        EXPECT_EQ(summary.displayText(), QString::fromUtf8(c.displayText));
    }
}

} // namespace
} // namespace lv
