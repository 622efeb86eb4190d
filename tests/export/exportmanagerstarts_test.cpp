/*
 * Follows single export requests from the guard through the scan to the queue. Guard tests check
 * that a request is dropped with one log line; the others check what a started scan queues,
 * reports and records. A start call returns before its scan has run, so statements right after it
 * act between guard and scan, which the consent and cancel tests use. Tests that need a finished
 * run wait for idle, while the pausing and overlapping ones spin on a precise state, because the
 * queue is held or paused at that point.
 */
#include "exportstartsfixture.h"

#include "model/library/photosaccessmessage.h"
#include "records/exportplacementresolver.h"

namespace lv::test {
namespace {

// The right-hand side must be qualified, because the unqualified name would mean the constant
// being initialized.
const QString kPhotosAccessMessage = QString::fromUtf8(lv::kPhotosAccessMessage);

class ExportManagerStartsTest : public ExportStartsTest {};

// One refused request: arrange makes one or more conditions fail, start makes the request, and
// line is the full log message expected. The name becomes part of the test's name, so it may hold
// only letters, digits and underscores.
struct GuardCase {
    const char* name;
    std::function<void(ExportStartsTest&)> arrange;
    std::function<void(ExportManager&)> start;
    QString line;
};

class ExportManagerGuardTest : public ExportStartsTest, public ::testing::WithParamInterface<GuardCase> {};

TEST_P(ExportManagerGuardTest, DropsTheRequestWithTheLineOfTheFirstFailingTest)
{
    GetParam().arrange(*this);
    // Arranging may log errors of its own, so the log is emptied just before the request.
    Logger::clearRecentEntries();
    GetParam().start(*manager);
    // Comparing the whole list also proves that the guard stops at its first failing condition and
    // logs nothing more.
    EXPECT_EQ(exportErrors(), QStringList{GetParam().line}) << qPrintable(exportErrors().join(u'\n'));
    // A dropped request must not leave an activity or a preparation behind, or the manager would
    // look busy with no work to end it.
    EXPECT_FALSE(ledgerOf(manager).holdsRunActivity());
    EXPECT_FALSE(manager->isPreparingExport());
}

// The first two cases break several conditions at once to pin the order: Photos access, then a
// running import, then the history. The last two show that a folder depends on the collection
// history and a year on the timeline history.
INSTANTIATE_TEST_SUITE_P(
    Guard, ExportManagerGuardTest,
    ::testing::Values(
        GuardCase{"AccessDeniedImportRunningHistoryNotReady",
                  [](ExportStartsTest& test) {
                      // Three conditions fail here, and only the one about access may be reported.
                      test.withdrawConsent();
                      test.import->isImporting.set(true);
                      test.configureCollectionStore(std::nullopt);
                  },
                  [](ExportManager& manager) { manager.startExportAlbum(u"A"_qs); },
                  u"startExportAlbum ignored: Photos access restricted"_qs},
        GuardCase{"ImportRunningHistoryNotReady",
                  [](ExportStartsTest& test) {
                      // Access is fine this time, so the running import must be named ahead of the
                      // unready history.
                      test.import->isImporting.set(true);
                      test.configureTimeline(std::nullopt);
                  },
                  [](ExportManager& manager) { manager.startExportMonth(2024, 3); },
                  u"startExportMonth ignored: import in progress"_qs},
        GuardCase{"FolderDecisionPending",
                  [](ExportStartsTest& test) { test.import->previousBackupMissing.set(true); },
                  [](ExportManager& manager) { manager.startExportAll(); },
                  u"startExportAll ignored: waiting for a decision about the export folder"_qs},
        GuardCase{"CollectionHistoryNotReady",
                  [](ExportStartsTest& test) { test.configureCollectionStore(std::nullopt); },
                  [](ExportManager& manager) { manager.startExportFolder(u"F"_qs); },
                  u"startExportFolder ignored: collection store state=unconfigured (need .ready)"_qs},
        GuardCase{"TimelineHistoryNotReady",
                  [](ExportStartsTest& test) { test.configureTimeline(std::nullopt); },
                  [](ExportManager& manager) { manager.startExportYear(2024); },
                  u"startExportYear ignored: timeline store state=unconfigured (need .ready)"_qs}),
    [](const ::testing::TestParamInfo<GuardCase>& info) { return std::string(info.param.name); });

TEST_F(ExportManagerStartsTest, AMonthStartsWhileTheCollectionHistoryIsNotReady)
{
    const QString photo = addPhoto(2024, 3);
    // A month needs the timeline history alone, so an unready collection history must not block
    // it.
    configureCollections(std::nullopt);
    manager->startExportMonth(2024, 3);
    waitUntilIdle();
    EXPECT_EQ(jobs.exported, QStringList{photo});
}

TEST_F(ExportManagerStartsTest, ConsentWithdrawnAfterTheGuardEndsTheScanWithTheAccessMessage)
{
    addPhoto(2024, 3);
    addPhoto(2023, 5);
    // "Export All" loses access after it listed the years.
    const QList<std::function<void()>> starts{[this] {
                                                  manager->startExportMonth(2024, 3);
                                                  // The guard has already passed inside the start
                                                  // call, and the scan has yet to run, so access is
                                                  // lost exactly between them.
                                                  withdrawConsent();
                                              },
                                              [this] {
                                                  assetCache.onClear = [this] { withdrawConsent(); };
                                                  manager->startExportAll();
                                              }};
    for (const auto& start : starts) {
        start();
        waitUntilIdle();
        EXPECT_TRUE(jobs.exported.isEmpty());
        EXPECT_EQ(summaryMessage(), kPhotosAccessMessage) << qPrintable(summaryMessage().value_or(u"none"_qs));
        EXPECT_EQ(manager->progressState().emptyRunMessage(), std::nullopt);
        // Consent must be back before the next round, or its guard would refuse the start and no
        // scan would fail.
        restoreConsent();
    }
}

TEST_F(ExportManagerStartsTest, AnExportedMonthShowsItsNoticeForSixSeconds)
{
    markExported(addPhoto(2024, 3));
    markExported(addPhoto(2024, 4), 2024, 4);
    // The only photo not yet exported; the last start in this test therefore queues a job and ends
    // without a notice.
    const QString fresh = addPhoto(2024, 5);
    const QString notice = u"This month is already exported."_qs;

    manager->startExportMonth(2024, 3);
    waitUntilIdle();
    EXPECT_TRUE(jobs.exported.isEmpty());
    EXPECT_EQ(manager->progressState().emptyRunMessage(), notice);
    // Four of the first notice's six seconds pass here. If its timer survived the second start, it
    // would fire two seconds into the second notice.
    clock->advance(4);
    settle();
    // A second notice replaces the first and gets its own six seconds.
    manager->startExportMonth(2024, 4);
    EXPECT_EQ(manager->progressState().emptyRunMessage(), std::nullopt);
    waitUntilIdle();
    EXPECT_EQ(manager->progressState().emptyRunMessage(), notice);
    // Now 9.9 seconds after the first notice but 5.9 after the second, so the notice must still be
    // there; the last 0.1 completes its six seconds.
    clock->advance(5.9);
    settle();
    EXPECT_EQ(manager->progressState().emptyRunMessage(), notice);
    clock->advance(0.1);
    settle();
    EXPECT_EQ(manager->progressState().emptyRunMessage(), std::nullopt);

    manager->startExportMonth(2024, 3);
    waitUntilIdle();
    // Another start clears the notice at once.
    manager->startExportMonth(2024, 5);
    EXPECT_EQ(manager->progressState().emptyRunMessage(), std::nullopt);
    waitUntilIdle();
    EXPECT_EQ(jobs.exported, QStringList{fresh});
    EXPECT_EQ(manager->progressState().emptyRunMessage(), std::nullopt);
}

// The year's scan meets every March job queued or running: the first is held until
// all three scans have queued what they planned.
TEST_F(ExportManagerStartsTest, RepeatedMonthAndYearStartsExportAndCountEachAssetOnce)
{
    // Three March photos and one from April: two month scans and a year scan cover 3 + 3 + 4 = 10
    // assets, of which 4 are distinct, so every count at the end must be 4.
    const QStringList march{addPhoto(2024, 3), addPhoto(2024, 3), addPhoto(2024, 3)};
    const QString april = addPhoto(2024, 4);
    // Empty until the first job suspends, which makes it both the handle to resume that job and
    // the sign that it was held.
    std::optional<Continuation<void>> release;
    jobs.onExport = [this, started = false](const ExportJob& job, qint64) mutable {
        recordExported(job);
        // The exchange lets only the first job start the year, so that scan begins while March is
        // already being exported.
        if (!std::exchange(started, true))
            manager->startExportYear(2024);
    };
    jobs.hold = [&release](const ExportJob&) -> Task<void> {
        // Only the first job waits. The optional stays filled after the resume, so later jobs pass
        // straight through.
        if (release)
            co_return;
        co_await withCheckedContinuation<void>([&release](Continuation<void> resume) { release = std::move(resume); });
    };
    manager->startExportMonth(2024, 3);
    manager->startExportMonth(2024, 3);
    // Both conditions matter: the first job is being held, and no scan is left that could still
    // add jobs. Releasing it earlier could let March finish before the year was scanned.
    ASSERT_TRUE(detail::spinUntil([&] { return release && !manager->isPreparingExport(); },
                                  QDeadlineTimer(lv::test::defaultRunDeadline)))
        << "the first job did not start, or the scans did not end while it ran";
    EXPECT_EQ(jobs.exported.size(), 1);
    release->resume();
    waitUntilIdle();

    // Sorted on both sides because the test is about each asset appearing once, not about the
    // order.
    QStringList exported = jobs.exported;
    std::sort(exported.begin(), exported.end());
    QStringList expected = march + QStringList{april};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(exported, expected) << qPrintable(jobs.exported.join(u' '));
    ASSERT_TRUE(manager->progressState().manualSummary());
    EXPECT_EQ(manager->progressState().manualSummary()->completedCount, 4);
    EXPECT_EQ(manager->progressState().totalJobsEnqueued(), 4);
    EXPECT_EQ(manager->progressState().totalJobsCompleted(), 4);
}

TEST_F(ExportManagerStartsTest, APausedMonthIsResumedInsteadOfScannedAgain)
{
    const QStringList march{addPhoto(2024, 3), addPhoto(2024, 3)};
    const QString april = addPhoto(2024, 4);
    jobs.onExport = [this](const ExportJob&, qint64) {
        // Pausing from within the first job lets that job finish and keeps the second March job in
        // the queue.
        if (jobs.exported.size() == 1)
            manager->queueCoordinator().pause();
    };
    manager->startExportMonth(2024, 3);
    // The pause shows at once, but the running job still has to end, so both states are awaited
    // before the queue is counted.
    ASSERT_TRUE(detail::spinUntil([this] { return manager->isPaused() && !manager->isRunning(); },
                                  QDeadlineTimer(lv::test::defaultRunDeadline)));
    settle();
    ASSERT_EQ(scansOf(manager).queuedJobCount(2024, 3), 1);

    // Another month scans and stays paused; this month resumes.
    manager->startExportMonth(2024, 4);
    ASSERT_TRUE(detail::spinUntil([this] { return !manager->isPreparingExport(); },
                                  QDeadlineTimer(lv::test::defaultRunDeadline)));
    settle();
    EXPECT_TRUE(manager->isPaused());
    EXPECT_EQ(scansOf(manager).queuedJobCount(2024, 4), 1);
    manager->startExportMonth(2024, 3);
    // Checked without waiting: had March been scanned again, a preparation would be pending right
    // after the call.
    EXPECT_FALSE(manager->isPreparingExport());
    waitUntilIdle();
    ASSERT_EQ(jobs.exported.size(), 3);
    // The remaining March job was queued before April, so April comes third. The order of the two
    // March photos is left open.
    EXPECT_EQ(QSet<QString>(jobs.exported.begin(), jobs.exported.begin() + 2), QSet<QString>(march.begin(), march.end()));
    EXPECT_EQ(jobs.exported[2], april);
}

TEST_F(ExportManagerStartsTest, AnAlbumGoneFromTheLibraryEndsTheRunWithTheScanFailure)
{
    // A real album exists, so the failure below comes from the unknown identifier and not from an
    // empty library.
    addAlbum(u"Trip"_qs, {addPhoto(2024, 3)});
    manager->startExportAlbum(u"no-such-album"_qs);
    waitUntilIdle();
    EXPECT_EQ(summaryMessage(), u"Could not scan this album. Try exporting again."_qs);
    // The user sees the short summary, while the log carries the error with its details after a
    // fixed prefix.
    const QStringList errors = exportErrors();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith(u"Failed to enqueue album export: "_qs)) << qPrintable(errors[0]);
    EXPECT_TRUE(jobs.exported.isEmpty());
}

TEST_F(ExportManagerStartsTest, ACollectionScanRegistersItsPlacementOnlyWhenItQueuedJobs)
{
    const QString photo = addPhoto(2024, 3, true);
    manager->startExportFavorites();
    waitUntilIdle();
    EXPECT_EQ(jobs.exported, QStringList{photo});
    // Checked in memory and again in the reloaded history, so the placement must have been saved
    // and not just added to the running store.
    EXPECT_EQ(collections->storedPlacements().keys(), QStringList{u"collections:favorites"_qs});
    EXPECT_EQ(reloadedCollections(u"D1"_qs).placements.keys(), QStringList{u"collections:favorites"_qs});
}

TEST_F(ExportManagerStartsTest, EachScanChecksTheRecordedFilesOfItsOwnScopeOnce)
{
    // These photos are recorded as exported but have no files in the destination, so each record
    // checked counts as one missing file.
    markExported(addPhoto(2024, 3), 2024, 3);
    markExported(addPhoto(2023, 6), 2023, 6);
    const QString favorite = addPhoto(2022, 1, true);
    const ExportPlacement favorites = ExportPlacementResolver().favoritesPlacement();
    storePlacement(favorites);
    storeRecord(favorites, favorite, doneBody(u"F.JPG"_qs));
    // Favorites has its own record, which must not enter the timeline counts. Scanning every year
    // gives 2, one record each for 2024 and 2023, rather than 2 again for each year. The cases run
    // on one manager, so the expected numbers also show that counts start afresh with each run.
    const struct {
        const char* name;
        std::function<void()> start;
        qint64 missing;
    } cases[] = {
        {"a month", [this] { manager->startExportMonth(2024, 3); }, 1},
        {"a year", [this] { manager->startExportYear(2023); }, 1},
        {"Favorites", [this] { manager->startExportFavorites(); }, 1},
        {"every year, checked once for the whole timeline", [this] { manager->startExportAll(); }, 2},
        {"a year and a month of another year",
         [this] { manager->startExportTimelineSelection({{2024}, {{2023, 6}}}); }, 2},
    };
    for (const auto& scan : cases) {
        SCOPED_TRACE(scan.name);
        scan.start();
        waitUntilIdle();
        ASSERT_TRUE(manager->progressState().manualSummary());
        EXPECT_EQ(manager->progressState().manualSummary()->missingFileCount, scan.missing);
    }
}

TEST_F(ExportManagerStartsTest, ACancelDuringTheScanEndsItSilently)
{
    addPhoto(2024, 3);
    manager->startExportMonth(2024, 3);
    // Changing the destination before the scan had a chance to run cancels it; the run must then
    // end without a summary of failure or a notice.
    manager->destinationDidChange();
    waitUntilIdle();
    expectEndedQuietly();
}

} // namespace
} // namespace lv::test
