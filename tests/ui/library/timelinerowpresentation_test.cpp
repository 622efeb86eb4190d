/*
 * Checks the badge, the text and the accessibility strings that a year row and a month row get
 * from library counts, the export records and the version selection. Records go into the fixture's
 * store, while the library totals and edited counts are handed in directly through year() and
 * month(), so a test can set the two sides against each other freely. The store must be configured
 * and settled before the records are written, which SetUp does for destination "A".
 */
#include "ui/library/timelinerowpresentation.h"

#include "records/exportrecordstorefixture.h"

#include <gtest/gtest.h>

namespace lv {
namespace {

using Tone = TimelineRowBadge::Tone;

class TimelineRowPresentationTest : public test::ExportRecordStoreTest {
protected:
    void SetUp() override
    {
        ExportRecordStoreTest::SetUp();
        // The expected titles and sentences spell month names in English, so the default locale is
        // fixed whatever the machine uses.
        QLocale::setDefault(QLocale(QStringLiteral("en_US")));
        configureAndSettle(QStringLiteral("A"));
    }
    // The default locale belongs to the whole process, so it is put back to the C locale for the
    // tests that follow.
    void TearDown() override { QLocale::setDefault(QLocale::c()); }

    // Both hashes are keyed by month number. A month that has a total but no edited count leaves
    // the whole year counting, so a test that wants a finished row must give both.
    YearRowPresentation year(qint64 total, QHash<int, qint64> totals, QHash<int, std::optional<qint64>> adjusted,
                             ExportVersionSelection selection = ExportVersionSelection::edited)
    {
        return YearRowPresentation::make({2024, total, std::move(totals), std::move(adjusted), selection, false}, *store);
    }
    MonthRowPresentation month(qint64 total, std::optional<qint64> adjusted, MonthQueueState::Snapshot queue = {},
                               ExportVersionSelection selection = ExportVersionSelection::edited)
    {
        return MonthRowPresentation::make({2024, 3, total, adjusted, queue, selection, false}, *store);
    }
};

TEST_F(TimelineRowPresentationTest, TheYearBadgeIsTheTruncatedShareOrTheCheck)
{
    upsert(photo(QStringLiteral("M1"), 2024, 3));
    upsert(photo(QStringLiteral("M2"), 2024, 3));
    // The share is cut off, not rounded: 2 of 3 is 66.67 percent and shows 66%. A complete year
    // swaps the percentage for the check symbol, and a year with nothing exported has no badge at
    // all.
    const struct {
        const char* name;
        qint64 marchTotal;
        qint64 exportedRecords;
        TimelineRowBadge badge;
    } cases[] = {
        {"1 of 3", 3, 1, {QStringLiteral("33%"), {}, Tone::orange}},
        {"2 of 3", 3, 2, {QStringLiteral("66%"), {}, Tone::orange}},
        {"2 of 2", 2, 2, {{}, QStringLiteral("checkmark.circle.fill"), Tone::green}},
        {"0 of 3", 3, 0, {}},
    };
    for (const auto& c : cases) {
        // A destination named after the case leaves behind M1, M2 and the records of the cases
        // before. Without the switch the last case could not read 0 of 3.
        configureAndSettle(QString::fromLatin1(c.name));
        for (qint64 n = 0; n < c.exportedRecords; ++n)
            upsert(photo(QStringLiteral("P%1").arg(n), 2024, 3));
        // The whole year lies in March with no edited photos, so the year's figure is simply that
        // month's.
        const YearRowPresentation row = year(c.marchTotal, {{3, c.marchTotal}}, {{3, 0}});
        EXPECT_EQ(row.badge, c.badge) << c.name;
        EXPECT_EQ(row.title, QStringLiteral("2024"));
        EXPECT_EQ(row.accessibilityId, QStringLiteral("timeline-year:2024"));
        EXPECT_EQ(row.text, QStringLiteral("%1 of %2 photos exported in 2024.").arg(c.exportedRecords).arg(c.marchTotal))
            << c.name;
    }
}

TEST_F(TimelineRowPresentationTest, AYearWaitsForEveryEditedCountAndItsTextFollowsTheVersionSelection)
{
    upsert(photo(QStringLiteral("M1"), 2024, 3));
    // March has both its counts, but April has a total of 3 and no edited count, and that alone
    // holds back the text and the badge.
    const YearRowPresentation counting = year(5, {{3, 2}, {4, 3}}, {{3, 0}});
    EXPECT_EQ(counting.text, QStringLiteral("Counting photos in 2024\u2026"));
    EXPECT_EQ(counting.badge, TimelineRowBadge{});

    // Without monthly totals there is no month to wait for, so the row gives a figure at once.
    // M1's March record adds nothing to it, because no total stands beside it.
    const YearRowPresentation uncounted = year(5, {}, {});
    EXPECT_EQ(uncounted.text, QStringLiteral("0 of 5 photos exported in 2024."));

    EXPECT_EQ(year(2, {{3, 2}}, {{3, 0}}, ExportVersionSelection::editedWithOriginals).text,
              QStringLiteral("1 of 2 photos fully exported in 2024 (including original copies for edited photos)."));
}

TEST_F(TimelineRowPresentationTest, AMonthShowsItsQueueFirstThenItsCountOrItsState)
{
    upsert(photo(QStringLiteral("M1"), 2024, 3));
    // The order of precedence is tested here: a queue with photos left hides the count, even
    // though 1 of 4 is already exported. The queue's flag tells the month being exported from one
    // that waits, and it is passed on as the last flag of the badge.
    const struct {
        const char* name;
        qint64 total;
        std::optional<qint64> adjusted;
        MonthQueueState::Snapshot queue;
        TimelineRowBadge badge;
    } cases[] = {
        {"exporting", 4, 0, {3, true}, {QStringLiteral("3 left"), {}, Tone::orange, true}},
        {"queued behind another month", 4, 0, {3, false}, {QStringLiteral("3 left"), {}, Tone::orange, false}},
        {"empty", 0, 0, {}, {}},
        {"still counting", 4, std::nullopt, {}, {QStringLiteral("\u2026"), {}, Tone::secondary}},
        {"partly exported", 4, 0, {}, {QStringLiteral("1/4"), {}, Tone::orange}},
        {"fully exported", 1, 0, {}, {{}, QStringLiteral("checkmark.circle.fill"), Tone::green}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(month(c.total, c.adjusted, c.queue).badge, c.badge) << c.name;

    const MonthRowPresentation row = month(4, 0);
    EXPECT_EQ(row.title, QStringLiteral("March"));
    EXPECT_EQ(row.accessibilityId, QStringLiteral("timeline-month:2024-3"));
    EXPECT_EQ(row.spinnerLabel, QStringLiteral("Exporting March 2024"));
    EXPECT_EQ(row.text, QStringLiteral("March 2024: 1 of 4 photos exported."));
    EXPECT_EQ(row.spokenText(), row.text);
    // For the running month the spoken text joins the spinner label, the badge text and the plain
    // text. A month that merely waits in the queue speaks its plain text alone.
    EXPECT_EQ(month(4, 0, {3, true}).spokenText(),
              QStringLiteral("Exporting March 2024, 3 left, March 2024: 1 of 4 photos exported."));
    EXPECT_EQ(month(4, 0, {3, false}).spokenText(), row.text);
    EXPECT_EQ(month(4, std::nullopt).text, QStringLiteral("Counting photos in March 2024\u2026"));
    EXPECT_EQ(month(4, 0, {}, ExportVersionSelection::editedWithOriginals).text,
              QStringLiteral("March 2024: 1 of 4 photos fully exported (including original copies for edited photos)."));
}

TEST_F(TimelineRowPresentationTest, UneditedPhotosConvertedToJpegCountAsExportedWithOriginals)
{
    store->setConvertHEICToJPEG(true);
    // Converted, an unedited HEIC has only its JPEG, recorded as its edited version.
    for (const QString& id : {QStringLiteral("H1"), QStringLiteral("H2")})
        upsert(record(id, 2024, 3, {{ExportVariant::edited, variantRecord(id + QStringLiteral(".JPG"))}}));
    // No photo counts as edited here, yet the two records hold nothing but an edited version. The
    // selection asks for originals too, and the month must still come out as 2 of 2.
    const MonthRowPresentation row = month(2, 0, {}, ExportVersionSelection::editedWithOriginals);
    ASSERT_TRUE(row.summary);
    EXPECT_EQ(row.summary->status, MonthExportStatus::complete);
    EXPECT_EQ(row.badge.symbol, QStringLiteral("checkmark.circle.fill"));
    EXPECT_EQ(year(2, {{3, 2}}, {{3, 0}}, ExportVersionSelection::editedWithOriginals).badge.symbol,
              QStringLiteral("checkmark.circle.fill"));
}

TEST_F(TimelineRowPresentationTest, WhileTheStoreIsConfiguredForANewDestinationNoMonthCountsAsExported)
{
    upsert(photo(QStringLiteral("M1"), 2024, 3));
    // The store is deliberately not settled, so the row is made while the change is under way.
    // M1's record for "A" would otherwise make this month 1 of 1.
    store->configure(QStringLiteral("B"));
    const MonthRowPresentation row = month(1, 0);
    ASSERT_TRUE(row.summary);
    EXPECT_EQ(row.summary->status, MonthExportStatus::notExported);
    // Lets the pending configuration finish before the fixture goes away.
    settleStore();
}

} // namespace
} // namespace lv
