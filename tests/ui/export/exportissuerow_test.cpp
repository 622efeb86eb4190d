/*
 * Checks the texts and retry controls of one row in the list of failed exports. Two helpers build
 * an issue and its retry entry around a fixed present; tests change the field that matters and
 * compare what the row returns. The row is a plain value made from the issue and two flags, so no
 * widget or event loop is involved. Many cases set up two competing facts, and the expected text
 * shows which one wins.
 */
#include "ui/export/exportissuerow.h"

#include "platform/core/relativedateformatter.h"

#include <gtest/gtest.h>

namespace lv {
namespace {

const Date kNow(750000000);

// The two dates lie 3600 and 300 seconds before kNow. By default it is a first attempt with no
// time set for the next one, which leaves the category to decide what the row says.
RetryEntry retryEntry(AutoSyncFailureCategory category, qint64 attempts = 1,
                      std::optional<Date> nextEligibleAt = std::nullopt)
{
    return {category, u"POSIX:28"_qs, attempts, kNow.addingSeconds(-3600), kNow.addingSeconds(-300), nextEligibleAt};
}

// Gives an issue that has a scope key and a known version, so a retry entry is all it lacks to be
// retryable. The failure lies 300 seconds back, which is read as 5 min. ago. File name and
// creation date stay unset.
ExportIssue issue(std::optional<RetryEntry> retry = std::nullopt, QString variant = u"original"_qs)
{
    ExportIssue made;
    made.id = {ExportIssue::Source::timeline(), u"ASSET"_qs, std::move(variant)};
    made.destinationId = u"DEST"_qs;
    made.scopeLabel = u"Timeline 2024-06"_qs;
    made.scopeKey = AutoSyncRetryScopeKey::timeline();
    made.failedAt = kNow.addingSeconds(-300);
    made.retry = std::move(retry);
    return made;
}

TEST(ExportIssueRowTest, StatusTexts)
{
    // The locale is fixed because the relative times are worded by it; the system's own could
    // change the expected texts.
    const RelativeDateFormatter formatter(QLocale(QStringLiteral("en_US")));
    ExportIssue undated = issue(retryEntry(AutoSyncFailureCategory::destinationNoSpace));
    undated.failedAt.reset();
    // This one has a retry entry, but its reason says that the paired video can't be had, so the
    // row must add nothing about retrying.
    ExportIssue settled = issue(retryEntry(AutoSyncFailureCategory::resourceMissing), u"originalPairedVideo"_qs);
    settled.reason = ExportVariantReason::pairedVideoUnavailable();
    // The cases run from the strongest fact to the weakest. Without a failure date nothing else is
    // shown, and with Auto Export off a retry due in 600 seconds is not mentioned. When it is on,
    // 600 seconds ahead reads as 10 min., and a time equal to kNow already counts as due. With no
    // time set, the category decides between the next run and needs action.
    const struct {
        const char* name;
        ExportIssue entry;
        bool autoExport;
        QString expected;
    } cases[] = {
        {"no failure date", undated, true, u"Failure time unavailable"_qs},
        {"settled outcome", settled, true, u"Last failed 5 min. ago"_qs},
        {"no retry entry", issue(), true, u"Last failed 5 min. ago"_qs},
        {"auto export off", issue(retryEntry(AutoSyncFailureCategory::destinationNoSpace, 1, kNow.addingSeconds(600))),
         false, u"Last failed 5 min. ago · Auto Export is off"_qs},
        {"retry due later",
         issue(retryEntry(AutoSyncFailureCategory::photoKitTransient, 3, kNow.addingSeconds(600))), true,
         u"Last failed 5 min. ago · auto-retry in 10 min."_qs},
        {"retry due now", issue(retryEntry(AutoSyncFailureCategory::photoKitTransient, 3, kNow)), true,
         u"Last failed 5 min. ago · eligible to retry now"_qs},
        {"destination unavailable", issue(retryEntry(AutoSyncFailureCategory::destinationUnavailable)), true,
         u"Last failed 5 min. ago · retries on the next Auto Export run"_qs},
        {"anything else", issue(retryEntry(AutoSyncFailureCategory::destinationNoSpace)), true,
         u"Last failed 5 min. ago · needs action"_qs},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExportIssueRow(c.entry, true, c.autoExport).statusText(kNow, formatter), c.expected) << c.name;
}

TEST(ExportIssueRowTest, ExplanationsComeFromTheReasonThenTheCategory)
{
    ExportIssue paired = issue(std::nullopt, u"originalPairedVideo"_qs);
    paired.reason = ExportVariantReason::pairedVideoUnavailable();
    // The reason and the category disagree on purpose: the expected text speaks of the next
    // export, not of a full drive, so the reason wins.
    ExportIssue interrupted = issue(retryEntry(AutoSyncFailureCategory::destinationNoSpace), u"edited"_qs);
    interrupted.reason = ExportVariantReason::interrupted();
    // Takes the issue by value and returns the changed copy, so it can wrap the helpers inside the
    // table.
    const auto withMessage = [](ExportIssue entry) {
        entry.message = u"A file is in the way of the folder 2019/02."_qs;
        return entry;
    };
    // With a reason, the text starts with the name of the version, such as Edited. Without one,
    // the category gives a fixed sentence. A stored message replaces only the general sentence,
    // that is for an unknown category or no retry entry; a full drive keeps its own sentence even
    // when a message is there.
    const struct {
        ExportIssue entry;
        QString expected;
    } cases[] = {
        {paired, u"Live Photo video: Photos doesn't currently expose a paired video for this Live Photo. The still was "
                 u"exported."_qs},
        {interrupted, u"Edited: Will retry on next export"_qs},
        {issue(), u"Lumvale couldn't export this item."_qs},
        {issue(retryEntry(AutoSyncFailureCategory::destinationUnavailable)),
         u"Lumvale couldn't reach the destination folder."_qs},
        {issue(retryEntry(AutoSyncFailureCategory::destinationPermission)),
         u"Lumvale can't write to the destination folder."_qs},
        {issue(retryEntry(AutoSyncFailureCategory::destinationNoSpace)),
         u"The destination drive doesn't have enough space."_qs},
        {issue(retryEntry(AutoSyncFailureCategory::destinationCollision)),
         u"A file already exists at the export location."_qs},
        {issue(retryEntry(AutoSyncFailureCategory::assetMissing)), u"The photo library couldn't find this item."_qs},
        {issue(retryEntry(AutoSyncFailureCategory::resourceMissing)),
         u"The photo library couldn't provide this version of the item."_qs},
        {issue(retryEntry(AutoSyncFailureCategory::photoKitTransient)),
         u"The photo library couldn't finish exporting this item."_qs},
        {issue(retryEntry(AutoSyncFailureCategory::iCloudTransient)),
         u"Lumvale couldn't download this item from the cloud."_qs},
        {issue(retryEntry(AutoSyncFailureCategory::unknown)), u"Lumvale couldn't export this item."_qs},
        {withMessage(issue(retryEntry(AutoSyncFailureCategory::unknown))),
         u"A file is in the way of the folder 2019/02."_qs},
        {withMessage(issue()), u"A file is in the way of the folder 2019/02."_qs},
        {withMessage(issue(retryEntry(AutoSyncFailureCategory::destinationNoSpace))),
         u"The destination drive doesn't have enough space."_qs},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExportIssueRow(c.entry, true, true).explanation(), c.expected) << c.expected.toStdString();
}

TEST(ExportIssueRowTest, RetryHintAndAttemptsFollowTheEntry)
{
    ExportIssue settled = issue(std::nullopt, u"originalPairedVideo"_qs);
    settled.reason = ExportVariantReason::pairedVideoUnavailable();
    // It lacks the retry entry as well as the scope. The expected hint is that it can't be retried
    // here, so the missing scope wins over the advice to export manually.
    ExportIssue unplaced = issue();
    unplaced.scopeKey.reset();
    // A retry is offered where there is an entry, a scope and a known version. The hint fills in
    // where it is not offered, except for a settled outcome, which gets neither. The attempt count
    // appears from the second attempt on: 1 gives nothing, 2 gives 2 attempts.
    const struct {
        const char* name;
        ExportIssue entry;
        bool offersRetry;
        std::optional<QString> hint;
        std::optional<QString> attempts;
    } cases[] = {
        {"retryable", issue(retryEntry(AutoSyncFailureCategory::destinationNoSpace, 1)), true, std::nullopt,
         std::nullopt},
        {"second attempt", issue(retryEntry(AutoSyncFailureCategory::destinationNoSpace, 2)), true, std::nullopt,
         u"2 attempts"_qs},
        {"no retry entry", issue(), false, u"Use a manual export to retry this item."_qs, std::nullopt},
        {"no scope", unplaced, false, u"This item can't be retried here."_qs, std::nullopt},
        {"unknown version", issue(std::nullopt, u"sidecar"_qs), false, u"This item can't be retried here."_qs,
         std::nullopt},
        {"settled outcome", settled, false, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        // The second argument is false here, so the button must stay disabled even in the rows
        // that offer a retry; offering and enabling are separate answers.
        const ExportIssueRow row(c.entry, false, true);
        EXPECT_EQ(row.offersRetry(), c.offersRetry) << c.name;
        EXPECT_EQ(row.hint(), c.hint) << c.name;
        EXPECT_EQ(row.attemptsText(), c.attempts) << c.name;
        EXPECT_FALSE(row.isRetryEnabled()) << c.name;
    }
}

// The helper sets neither name nor creation date, so each missing part gets its own words and the
// version name still follows.
TEST(ExportIssueRowTest, ATitleWithoutNameOrDateSaysSo)
{
    const ExportIssue entry = issue(std::nullopt, u"editedPairedVideo"_qs);
    EXPECT_EQ(ExportIssueRow(entry, true, true).title(QLocale(QStringLiteral("en_US"))),
              u"Filename unavailable · Date unavailable · Edited Live Photo video"_qs);
}

} // namespace
} // namespace lv
