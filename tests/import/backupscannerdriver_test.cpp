/*
 * Runs the timeline matching from a list of scanned files to the final result, against a library
 * filled by a builder. CountingLibrary sits between the two and records which month scopes are
 * loaded and whose resources are listed, while the stage callback collects progress, so the tests
 * check the work done as well as the matches. Assets have to be added before match() is called,
 * because it runs the matching to its end.
 */
#include "import/backupscanner.h"

#include "countinglibrary.h"
#include "support/timezonescope.h"

#include "platform/async/spawn.h"

#include <gtest/gtest.h>

namespace lv::test {
namespace {

using Stage = BackupScanner::ImportStage;

// The time is half past the given hour. Hour 0 on the first of a month gives 00:30, just inside
// that month.
Date utc(int year, int month, int day, int hour = 12)
{
    return Date::fromQDateTime(QDateTime(QDate(year, month, day), QTime(hour, 30), Qt::UTC));
}

class TimelineDriverTest : public testing::Test {
protected:
    // A file as the timeline scan records one in a month folder.
    static BackupScanner::ScannedFile file(int year, int month, const QString& name, Date modified)
    {
        // Year and month describe the folder, as in /backup/2024/03/, and are independent of the
        // modification date. Tests use this to put a file in a different month from its asset.
        BackupDirectoryReading::ResourceValues values;
        values.contentModificationDate = modified;
        values.fileSize = 10;
        return BackupScanner::scannedFile(u"/backup/%1/%2/"_qs.arg(year).arg(month, 2, 10, QLatin1Char('0')) + name,
                                          year, month, std::nullopt, values);
    }

    BackupScanner::MatchResult match(const QList<BackupScanner::ScannedFile>& files)
    {
        // Blocks until the task ends and passes on its exception, which the load failure test
        // relies on. Stages add up over calls, as nothing clears them.
        return run(BackupScanner::matchTimelineFiles(files, counting, &cache,
                                                     [this](const Stage& stage) { stages.append(stage); }));
    }
    qsizetype stagesOf(Stage::Kind kind) const
    {
        return std::count_if(stages.cbegin(), stages.cend(), [kind](const Stage& stage) { return stage.kind == kind; });
    }

    // Comes first among the members, so UTC applies before the library is built and until it is
    // gone. In another zone 00:30 on 1 January could count as December.
    const TimeZoneScope zone{"UTC"};
    ManagerFixture library;
    CountingLibrary counting{library.manager};
    BackupScanner::FingerprintCache cache;
    QList<Stage> stages;
};

TEST_F(TimelineDriverTest, ADecemberFileFindsItsJanuaryAssetAndEachMonthLoadsOnce)
{
    const Date created = utc(2024, 1, 1, 0);
    const QString january = library.builder.add({.creationDate = created, .stem = u"IMG_0100"_qs});
    const QString december = library.builder.add({.creationDate = utc(2023, 12, 20), .stem = u"IMG_0200"_qs});
    // The first two files lie in the month next to that of their asset. The third shares its date
    // with an asset but not its name, and must stay unmatched.
    const BackupScanner::MatchResult result = match({
        file(2023, 12, u"IMG_0100.JPG"_qs, created),
        file(2024, 1, u"IMG_0200.JPG"_qs, utc(2023, 12, 20)),
        file(2024, 1, u"DSC_0001.JPG"_qs, created),
    });
    ASSERT_EQ(result.matched.size(), 2);
    EXPECT_EQ(result.matched[0].asset.id, january);
    EXPECT_EQ(result.matched[1].asset.id, december);
    EXPECT_EQ(result.unmatched.size(), 1);
    // The December file loads its own month, then the one before and the one after. January would
    // need January, December and February, of which just February is new, so two folders cost four
    // loads instead of six.
    EXPECT_EQ(counting.loadedScopes,
              (QList<PhotoFetchScope>{PhotoFetchScope::timeline(2023, 12), PhotoFetchScope::timeline(2023, 11),
                                      PhotoFetchScope::timeline(2024, 1), PhotoFetchScope::timeline(2024, 2)}));
    EXPECT_EQ(stagesOf(Stage::Kind::readingPhotosLibrary), 4);
    // Both assets are within reach of both folders, yet the resources of each are listed a single
    // time.
    EXPECT_EQ(counting.resourceListings.size(), 2);
}

TEST_F(TimelineDriverTest, ProgressCountsOnlyMatchedFilesEveryFiftyFiles)
{
    QList<LibraryBuilder::AssetSpec> specs;
    // Ten seconds between neighbours keeps their dates well apart, so a file cannot be confused
    // with the next asset.
    for (int n = 0; n < 120; ++n)
        specs.append({.creationDate = utc(2024, 3, 1).addingSeconds(n * 10), .stem = u"IMG_%1"_qs.arg(n)});
    library.builder.addAll(specs);
    QList<BackupScanner::ScannedFile> files;
    // Every third file has no asset of its name.
    const auto matches = [](int n) { return n % 3 != 0; };
    for (int n = 0; n < 120; ++n) {
        files.append(file(2024, 3, (matches(n) ? u"IMG_%1.JPG"_qs : u"OTHER_%1.JPG"_qs).arg(n),
                          utc(2024, 3, 1).addingSeconds(n * 10)));
    }
    const BackupScanner::MatchResult result = match(files);
    EXPECT_EQ(result.matched.size(), 80);
    EXPECT_EQ(result.unmatched.size(), 40);
    QList<Stage> progress;
    for (const Stage& stage : stages) {
        if (stage.kind == Stage::Kind::matchingAssets)
            progress.append(stage);
    }
    // Reported before the 50th and the 100th file: the matches among the files before each.
    const auto matchedBefore = [&](int count) {
        int matched = 0;
        for (int n = 0; n < count; ++n)
            matched += matches(n) ? 1 : 0;
        return qint64(matched);
    };
    // Of the first 49 files, 17 have a number divisible by 3, which leaves 32 matches; of the
    // first 99, 33 do, which leaves 66. The total stays 120 and includes the unmatched files.
    EXPECT_EQ(progress, (QList<Stage>{{Stage::Kind::matchingAssets, matchedBefore(49), 120},
                                      {Stage::Kind::matchingAssets, matchedBefore(99), 120}}));
}

TEST_F(TimelineDriverTest, NoFilesLoadNothing)
{
    Logger::clearRecentEntries();
    const BackupScanner::MatchResult result = match({});
    EXPECT_TRUE(result.matched.isEmpty() && result.ambiguous.isEmpty() && result.unmatched.isEmpty());
    EXPECT_TRUE(counting.loadedScopes.isEmpty());
    EXPECT_EQ(Logger::recentEntries().last().message, u"Match complete: 0 matched, 0 ambiguous, 0 unmatched"_qs);
}

TEST_F(TimelineDriverTest, CancellationDuringTheLoadsEndsWithoutResult)
{
    library.builder.add({.creationDate = utc(2024, 3, 1), .stem = u"IMG_0001"_qs});
    TaskHandle<BackupScanner::MatchResult> handle;
    // The handle is declared ahead of the spawn so that the callback can cancel the very task that
    // reports to it, at its first stage.
    handle = spawn([this, &handle] {
        return BackupScanner::matchTimelineFiles({file(2024, 3, u"IMG_0001.JPG"_qs, utc(2024, 3, 1))}, counting,
                                                 &cache, [&handle](const Stage&) { handle.cancel(); });
    });
    EXPECT_THROW(run(handle.value()), CancellationError);
    // The load being announced may still take place, but the neighbouring months must not follow.
    EXPECT_LE(counting.loadedScopes.size(), 1);
}

TEST_F(TimelineDriverTest, ALoadFailureEndsTheMatching)
{
    // The file is in March, so it is the load of a neighbouring month that fails. Even that ends
    // the matching rather than giving a partial result.
    counting.failing = PhotoFetchScope::timeline(2024, 2);
    EXPECT_THROW(match({file(2024, 3, u"IMG_0001.JPG"_qs, utc(2024, 3, 1))}), Error);
}

} // namespace
} // namespace lv::test
