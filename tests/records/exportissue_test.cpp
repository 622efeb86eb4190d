/*
 * Checks how failed export variants become issue rows, and how a row shown earlier is turned back
 * into something to retry. Most tests pass hand-built records and retry state to
 * ExportIssue::buildIssues, usually through timelineIssues, and look at the resulting labels, file
 * names, dates and attached retry entry. Ordering, the detail line and the reasons that rule out a
 * retry are tested on issues filled in by hand. The last test reads real stores through
 * collectIssues. Failures default to the instant kWhole, so a retry entry made with the same
 * instant belongs to them until a test shifts one of the two.
 */
#include "collectionrecordstorefixture.h"
#include "records/exportissue.h"
#include "support/timezonescope.h"

namespace lv::test {
namespace {

using Records = TimelineHistory::Records;
using Bodies = CollectionExportRecordStore::RecordBodies;
using Placements = CollectionExportRecordStore::Placements;

// Has no fraction of a second, which matters to the matching of retry entries: a date with a
// fraction is compared more strictly.
const Date kWhole = Date::fromIso8601(u"2024-05-10T12:00:00Z").value();

// Builds a failed variant with a date and an error text unless told otherwise. Passing
// std::nullopt, or {} for the file name, leaves that part out.
ExportVariantRecord failure(std::optional<QString> filename, std::optional<Date> at = kWhole,
                            std::optional<QString> error = u"Disk full"_qs,
                            std::optional<ExportVariantReason> reason = std::nullopt)
{
    return {std::move(filename), ExportStatus::failed, at, std::move(error), std::nullopt, std::move(reason)};
}

// Everything except the instant is fixed and both dates are the same, so two entries made for one
// instant compare equal. The retry target test relies on that.
RetryEntry entryAt(Date lastFailedAt)
{
    return {AutoSyncFailureCategory::unknown, u"POSIX:28"_qs, 1, lastFailedAt, lastFailedAt, std::nullopt};
}

// A state with a single entry, keyed by scope, asset id and raw variant name. The scope is
// "timeline" for timeline records and "album:" plus the placement id for collections.
AutoSyncRetryState entries(const QString& scope, const QString& assetId, const QString& variant, Date at)
{
    return AutoSyncRetryState::fromItems({{{scope, assetId, variant}, entryAt(at)}});
}

// Passes no collection bodies or placements, so the rows come from the given record alone. The
// retry destination defaults to D1, the destination of the issues, since entries of another one
// are not attached.
QList<ExportIssue> timelineIssues(const ExportRecord& record, const AutoSyncRetryState& retry = {},
                                  const std::optional<QString>& retryDestination = u"D1"_qs,
                                  const ExportIssue::Metadata& metadata = {})
{
    return ExportIssue::buildIssues(u"D1"_qs, {{record.id, record}}, {}, {}, retry, retryDestination, metadata);
}

TEST(ExportIssueTest, TimelineRowsWithTheirLabelsAndFallbackTexts)
{
    // The edited variant is the one that failed and gives the single row. The original gives no
    // row, but it lends its file name because the failure has none.
    const auto issues = timelineIssues(ExportRecordStoreTest::record(
        u"P1"_qs, 2024, 5, {{ExportVariant::edited, failure(std::nullopt, kWhole, std::nullopt)},
                            {ExportVariant::original, ExportRecordStoreTest::variantRecord(u"IMG_1.HEIC"_qs)}}));
    ASSERT_EQ(issues.size(), 1);
    const ExportIssue& issue = issues.first();
    EXPECT_EQ(issue.id, (ExportIssue::Key{ExportIssue::Source::timeline(), u"P1"_qs, u"edited"_qs}));
    EXPECT_EQ(issue.scopeLabel, u"Timeline 2024-05"_qs);
    EXPECT_EQ(issue.scopeKey, AutoSyncRetryScopeKey::timeline());
    EXPECT_EQ(issue.message, u"Failure details unavailable"_qs);
    EXPECT_EQ(issue.failedAt, kWhole);
    EXPECT_EQ(issue.filename, u"IMG_1.HEIC"_qs);
    // The creation date comes from the metadata, and none was passed.
    EXPECT_EQ(issue.creationDate, std::nullopt);
}

// Year and month 0 are what a failure of an asset without a record of its own is stored with.
TEST(ExportIssueTest, TimelineLabelShowsTheMonthOnlyWhenTheRecordHasOne)
{
    // The month appears for a positive year with a month from 1 to 12. Years are padded to four
    // digits, so 987 becomes 0987, while 12024 keeps its five.
    const struct {
        int year;
        int month;
        const char16_t* label;
    } cases[] = {
        {2024, 5, u"Timeline 2024-05"},  {2024, 12, u"Timeline 2024-12"}, {987, 1, u"Timeline 0987-01"},
        {12024, 3, u"Timeline 12024-03"}, {0, 0, u"Timeline"},            {2024, 0, u"Timeline"},
        {0, 5, u"Timeline"},             {2024, 13, u"Timeline"},         {-1, 5, u"Timeline"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1-%2").arg(c.year).arg(c.month).toStdString());
        const auto issues = timelineIssues(
            ExportRecordStoreTest::record(u"P1"_qs, c.year, c.month, {{ExportVariant::original, failure({})}}));
        // Stops here on an empty list, because first() below needs an element.
        ASSERT_EQ(issues.size(), 1);
        EXPECT_EQ(issues.first().scopeLabel, QString::fromUtf16(c.label));
    }
}

TEST(ExportIssueTest, FileNameFallsBackToTheOriginalThenTheLibrary)
{
    const ExportIssue::Metadata metadata{{u"P1"_qs, {kWhole, u"library.HEIC"_qs}}};
    // A name of nothing but white space counts as missing: " \n" gives way to orig.HEIC, and a tab
    // in the original gives way to library.HEIC. A name with other characters is kept as it is,
    // including the leading space of " own.JPG".
    const struct {
        std::optional<QString> own;
        std::optional<QString> original;
        std::optional<QString> expected;
    } cases[] = {
        {u" own.JPG"_qs, u"orig.HEIC"_qs, u" own.JPG"_qs},
        {u" \n"_qs, u"orig.HEIC"_qs, u"orig.HEIC"_qs},
        {std::nullopt, u"\t"_qs, u"library.HEIC"_qs},
    };
    for (const auto& c : cases) {
        const auto issues = timelineIssues(
            ExportRecordStoreTest::record(u"P1"_qs, 2024, 5,
                                          {{ExportVariant::edited, failure(c.own)},
                                           {ExportVariant::original, ExportRecordStoreTest::variantRecord(
                                                                         c.original.value_or(QString()))}}),
            {}, u"D1"_qs, metadata);
        ASSERT_EQ(issues.size(), 1);
        EXPECT_EQ(issues.first().filename, c.expected);
        // The creation date is taken from the metadata in every case, even where the file name
        // comes from the record.
        EXPECT_EQ(issues.first().creationDate, kWhole);
    }
    // With no name of its own, no original variant and no metadata, the row has no file name.
    EXPECT_EQ(timelineIssues(ExportRecordStoreTest::record(u"P1"_qs, 2024, 5, {{ExportVariant::edited, failure({})}}))
                  .first()
                  .filename,
              std::nullopt);
}

TEST(ExportIssueTest, RetryEntryAttachesOnlyToTheSameFailure)
{
    const Date fractional = kWhole.addingSeconds(0.25);
    // A failure date on a whole second accepts an entry 0.4 s later but not one a full second
    // later. A date with a fraction has to match exactly, so 0.25 s against 0.35 s is refused. An
    // entry is also left off when its state belongs to another destination or to none, or when the
    // failure has no date to compare.
    const struct {
        const char* name;
        ExportVariantRecord record;
        Date lastFailedAt;
        std::optional<QString> retryDestination;
        bool attached;
    } cases[] = {
        {"exact", failure(u"a"_qs), kWhole, u"D1"_qs, true},
        {"0.4 s later", failure(u"a"_qs), kWhole.addingSeconds(0.4), u"D1"_qs, true},
        {"a second later", failure(u"a"_qs), kWhole.addingSeconds(1), u"D1"_qs, false},
        {"fractional, identical", failure(u"a"_qs, fractional), fractional, u"D1"_qs, true},
        {"fractional, later", failure(u"a"_qs, fractional), fractional.addingSeconds(0.1), u"D1"_qs, false},
        {"another destination", failure(u"a"_qs), kWhole, u"D2"_qs, false},
        {"no destination", failure(u"a"_qs), kWhole, std::nullopt, false},
        {"no date", failure(u"a"_qs, std::nullopt), kWhole, u"D1"_qs, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto issues =
            timelineIssues(ExportRecordStoreTest::record(u"P1"_qs, 2024, 5, {{ExportVariant::original, c.record}}),
                           entries(u"timeline"_qs, u"P1"_qs, u"original"_qs, c.lastFailedAt), c.retryDestination);
        ASSERT_EQ(issues.size(), 1);
        EXPECT_EQ(issues.first().retry.has_value(), c.attached);
        // In all these cases the row can be retried exactly when an entry is attached.
        EXPECT_EQ(issues.first().canRetry(), c.attached);
    }
}

TEST(ExportIssueTest, InterruptedRowsHaveNoDateAndNoRetry)
{
    // The record has a date and the entry matches it to the instant, so it is the interrupted
    // reason alone that removes both from the row.
    const auto issues = timelineIssues(
        ExportRecordStoreTest::record(
            u"P1"_qs, 2024, 5,
            {{ExportVariant::original, failure(u"a"_qs, kWhole, u"x"_qs, ExportVariantReason::interrupted())}}),
        entries(u"timeline"_qs, u"P1"_qs, u"original"_qs, kWhole));
    ASSERT_EQ(issues.size(), 1);
    EXPECT_EQ(issues.first().failedAt, std::nullopt);
    EXPECT_EQ(issues.first().retry, std::nullopt);
}

TEST(ExportIssueTest, CollectionRowsUnderUnknownPlacementsAndVariants)
{
    const ExportPlacement album = CollectionRecordStoreTest::albumPlacement(u"A"_qs);
    // Bodies are keyed by raw strings, so they can hold a variant name such as "future" and a
    // placement id that the placements map passed below does not contain.
    const Bodies bodies{
        {album.id, {{u"P1"_qs, {{{u"original"_qs, failure(u"a.HEIC"_qs)}, {u"future"_qs, failure(u"f"_qs)}}}}}},
        {u"collections:album:gone"_qs, {{u"P2"_qs, {{{u"original"_qs, failure(u"b.HEIC"_qs)}}}}}},
    };
    AutoSyncRetryState retry = entries(u"album:"_qs + album.id, u"P1"_qs, u"original"_qs, kWhole);
    // This entry fits the failure of P2 in asset, variant and date. What keeps it from being
    // attached is the unknown placement.
    retry.set({u"album:collections:album:gone"_qs, u"P2"_qs, u"original"_qs}, entryAt(kWhole));
    const auto issues = ExportIssue::buildIssues(u"D1"_qs, {}, bodies, {{album.id, album}}, retry, u"D1"_qs, {});
    ASSERT_EQ(issues.size(), 3);

    // All three failures share one date, so the label decides first: "A" comes before "Unknown
    // placement". Within album A, "future" sorts before "original".
    EXPECT_EQ(issues[0].scopeLabel, u"A"_qs);
    EXPECT_EQ(issues[0].id.variantRaw, u"future"_qs);
    // The retry state has no entry for this variant, so there is nothing to retry with.
    EXPECT_FALSE(issues[0].canRetry());
    EXPECT_TRUE(issues[0].detailLine(QLocale(u"en_US"_qs)).endsWith(u"Unknown version"_qs));
    EXPECT_EQ(issues[1].id.variantRaw, u"original"_qs);
    EXPECT_EQ(issues[1].scopeKey, AutoSyncRetryScopeKey::album(album.id));
    EXPECT_TRUE(issues[1].canRetry());

    EXPECT_EQ(issues[2].scopeLabel, u"Unknown placement collections:album:gone"_qs);
    // Without a known placement the row gets no scope key, and so no retry entry can be looked up
    // for it.
    EXPECT_EQ(issues[2].scopeKey, std::nullopt);
    EXPECT_EQ(issues[2].retry, std::nullopt);
}

TEST(ExportIssueTest, OrderingNewestFirstThenByLabelAssetVariantAndSource)
{
    // Sets just the fields that the ordering depends on and leaves the rest at their defaults.
    const auto issue = [](ExportIssue::Source source, const QString& label, const QString& asset,
                          const QString& variant, std::optional<Date> at) {
        ExportIssue made;
        made.id = {std::move(source), asset, variant};
        made.scopeLabel = label;
        made.failedAt = at;
        return made;
    };
    // Each step down the list isolates one criterion. The newest date wins despite label Z, then
    // label A wins despite the later asset P2, then edited precedes original. For equal label,
    // asset and variant, collection a precedes b and the timeline comes last. The row without a
    // date ends the list, although its label and asset would sort early.
    const QList<ExportIssue> ordered{
        issue(ExportIssue::Source::timeline(), u"Z"_qs, u"P9"_qs, u"original"_qs, kWhole.addingSeconds(60)),
        issue(ExportIssue::Source::timeline(), u"A"_qs, u"P2"_qs, u"original"_qs, kWhole),
        issue(ExportIssue::Source::timeline(), u"B"_qs, u"P1"_qs, u"edited"_qs, kWhole),
        issue(ExportIssue::Source::timeline(), u"B"_qs, u"P1"_qs, u"original"_qs, kWhole),
        issue(ExportIssue::Source::collection(u"a"_qs), u"C"_qs, u"P1"_qs, u"original"_qs, kWhole),
        issue(ExportIssue::Source::collection(u"b"_qs), u"C"_qs, u"P1"_qs, u"original"_qs, kWhole),
        issue(ExportIssue::Source::timeline(), u"C"_qs, u"P1"_qs, u"original"_qs, kWhole),
        issue(ExportIssue::Source::timeline(), u"A"_qs, u"P1"_qs, u"original"_qs, std::nullopt),
    };
    // Compares all pairs in both directions, including each row with itself. A row must not sort
    // before itself, as a sort algorithm needs a strict order.
    for (qsizetype i = 0; i < ordered.size(); ++i) {
        for (qsizetype j = 0; j < ordered.size(); ++j)
            EXPECT_EQ(ordered[i].sortsBefore(ordered[j]), i < j) << i << " before " << j;
    }
}

TEST(ExportIssueTest, RetryTargetOnlyForARowThatDidNotChange)
{
    const auto shown = timelineIssues(
        ExportRecordStoreTest::record(u"P1"_qs, 2024, 5, {{ExportVariant::original, failure(u"a"_qs)}}),
        entries(u"timeline"_qs, u"P1"_qs, u"original"_qs, kWhole));
    ASSERT_EQ(shown.size(), 1);
    // File name and creation date are details for display. Changing them must not make the row
    // count as a different failure.
    ExportIssue withDetails = shown.first();
    withDetails.filename = u"other name"_qs;
    withDetails.creationDate = kWhole;
    EXPECT_EQ(withDetails.retryTarget(shown),
              (ExportIssue::RetryTarget{AutoSyncRetryScopeKey::timeline(), ExportVariant::original,
                                        entryAt(kWhole)}));

    // Asset, variant, date and retry entry are the same as in the shown row, and just the error
    // text differs. That is enough to withhold the target, so a retry does not act on a failure
    // the viewer has not seen.
    const auto changed = timelineIssues(
        ExportRecordStoreTest::record(u"P1"_qs, 2024, 5,
                                      {{ExportVariant::original, failure(u"a"_qs, kWhole, u"Other error"_qs)}}),
        entries(u"timeline"_qs, u"P1"_qs, u"original"_qs, kWhole));
    EXPECT_EQ(shown.first().retryTarget(changed), std::nullopt);
}

TEST(ExportIssueTest, DetailLineInTheViewersLocale)
{
    // Has to stay alive for the whole test, because the date depends on the zone: 23:30 UTC on
    // March 5 is 00:30 on March 6 in Berlin.
    const TimeZoneScope zone("Europe/Berlin");
    ExportIssue issue;
    issue.id = {ExportIssue::Source::timeline(), u"P1"_qs, u"originalPairedVideo"_qs};
    // A missing file name or date is replaced by a text, so the line still has its three parts.
    EXPECT_EQ(issue.detailLine(QLocale(u"en_US"_qs)),
              QString::fromUtf8("Filename unavailable \u00b7 Date unavailable \u00b7 Live Photo video"));
    issue.filename = u"IMG_1.MOV"_qs;
    issue.creationDate = Date::fromIso8601(u"2024-03-05T23:30:00Z");
    issue.id.variantRaw = u"editedPairedVideo"_qs;
    EXPECT_EQ(issue.detailLine(QLocale(u"en_US"_qs)),
              QString::fromUtf8("IMG_1.MOV \u00b7 Mar 6, 2024 \u00b7 Edited Live Photo video"));
    // The locale changes how the date is written, while the variant label stays English.
    EXPECT_EQ(issue.detailLine(QLocale(u"de_DE"_qs)),
              QString::fromUtf8("IMG_1.MOV \u00b7 6. M\u00e4rz 2024 \u00b7 Edited Live Photo video"));
}

TEST(ExportIssueTest, ReasonsThatRuleOutARetry)
{
    // Two of these reasons rule out a retry. Interrupted is not one of them; such rows cannot be
    // retried because buildIssues attaches no entry to them, as tested above.
    const struct {
        std::optional<ExportVariantReason> reason;
        bool prevents;
    } cases[] = {
        {std::nullopt, false},
        {ExportVariantReason::interrupted(), false},
        {ExportVariantReason::editedResourceUnavailable(), false},
        {ExportVariantReason::editedUnavailableOriginalBackedUp(), true},
        {ExportVariantReason::pairedVideoUnavailable(), true},
    };
    for (const auto& c : cases) {
        ExportIssue issue;
        issue.reason = c.reason;
        EXPECT_EQ(issue.reasonPreventsRetry(), c.prevents) << qPrintable(c.reason ? c.reason->rawValue : QString());
    }
}

// Adds nothing to its base. It gives the test a suite name of its own, since GoogleTest does not
// allow TEST and TEST_F in one suite.
class CollectedIssuesTest : public CollectionRecordStoreTest {};

TEST_F(CollectedIssuesTest, OnlyStoresConfiguredForTheDestinationContribute)
{
    // The timeline store is set to D2 and the collection store to D1. The failure of P1 therefore
    // belongs to D2 and must not show up when D1 is collected.
    configureAndSettle(u"D2"_qs);
    configureCollections(u"D1"_qs);
    upsert(record(u"P1"_qs, 2024, 5, {{ExportVariant::original, failure(u"a"_qs)}}));
    const ExportPlacement album = albumPlacement(u"A"_qs);
    storePlacement(album);
    storeRecord(album, u"P2"_qs, {{{u"original"_qs, failure(u"b"_qs)}}});

    const auto collected = ExportIssue::collectIssues(u"D1"_qs, *store, *collections, {}, u"D1"_qs);
    EXPECT_EQ(collected.unavailableSources, QStringList{u"Timeline"_qs});
    ASSERT_EQ(collected.issues.size(), 1);
    EXPECT_EQ(collected.issues.first().id.source, ExportIssue::Source::collection(album.id));
    EXPECT_EQ(collected.issues.first().destinationId, u"D1"_qs);

    // Without a destination neither store can match. Both are reported as unavailable and no issue
    // is returned, although both hold a failure.
    const auto none = ExportIssue::collectIssues(std::nullopt, *store, *collections, {}, u"D1"_qs);
    EXPECT_EQ(none.unavailableSources, (QStringList{u"Timeline"_qs, u"Collections"_qs}));
    EXPECT_TRUE(none.issues.isEmpty());
}

} // namespace
} // namespace lv::test
