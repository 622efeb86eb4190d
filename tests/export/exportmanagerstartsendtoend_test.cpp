/*
 * Starts month and year exports that go through the manager's own per-asset job, then compares the
 * writer's log, the destination folders, the progress counters and the stored records. The three
 * March assets are requested three times over, by two month starts and one year start, and must
 * still be written once each.
 */
#include "assetexportjobfixture.h"

#include <QDateTime>

namespace lv::test {
namespace {

// The starts over the manager's own per-asset job, writing into a real destination.
class StartsWithTheRealJobTest : public AssetExportJobFixture {
protected:
    QString addPhoto(int month)
    {
        Spec spec;
        spec.creationDate = Date::fromQDateTime(QDateTime(QDate(2024, month, 15), QTime(12, 0), Qt::UTC));
        return library.builder.add(spec);
    }
    void waitUntilIdle()
    {
        ASSERT_TRUE(detail::spinUntil([this] { return !ledgerOf(manager()).holdsRunActivity(); },
                                      QDeadlineTimer(lv::test::defaultRunDeadline)));
        settle();
    }
};

TEST_F(StartsWithTheRealJobTest, RepeatedMonthStartsAndAYearDuringTheRunExportAndCountEachAssetOnce)
{
    const QStringList march{addPhoto(3), addPhoto(3), addPhoto(3)};
    const QString april = addPhoto(4);
    ExportManager& exporter = manager();
    // The year starts from inside the first write, so it overlaps the month run. The flag lives in
    // the mutable closure, and later writes find it already set.
    writer->beforeWrite = [&exporter, started = false]() mutable {
        if (!std::exchange(started, true))
            exporter.startExportYear(2024);
    };
    exporter.startExportMonth(2024, 3);
    exporter.startExportMonth(2024, 3);
    waitUntilIdle();

    // Three March assets plus one from April; a March asset queued twice would push this above 4.
    EXPECT_EQ(writer->typedWrites.size(), 4);
    EXPECT_EQ(entries(destinationRoot + u"/2024/03"_qs).size(), 3);
    EXPECT_EQ(entries(destinationRoot + u"/2024/04"_qs).size(), 1);
    ASSERT_TRUE(exporter.progressState().manualSummary());
    EXPECT_EQ(exporter.progressState().manualSummary()->completedCount, 4);
    EXPECT_EQ(exporter.progressState().manualSummary()->failedCount, 0);
    EXPECT_EQ(exporter.progressState().totalJobsCompleted(), 4);
    for (const QString& asset : march + QStringList{april})
        EXPECT_EQ(store->storedRecords().value(asset).variants.value(ExportVariant::original).status,
                  ExportStatus::done);
}

} // namespace
} // namespace lv::test
