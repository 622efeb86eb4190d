/*
 * Checks how one trigger spreads over the selected scopes as a chain of runs. The manager starts
 * the next scope only after the previous run completes, looks at photo access before each, and
 * folds the results into one summary. A failure, a new destination or lost access ends the chain
 * early.
 */
#include "autosyncmanagerfixture.h"

namespace lv::test {
namespace {

// Two scopes, run in a fixed order: the full timeline first, then all albums.
const AutoExportScopeSelection kTimelineAndAlbums{true, false, true, false};

TEST_F(AutoSyncManagerTest, NextScopeRunsOnlyAfterACompletedRun)
{
    const std::pair<ExportRunResult, qsizetype> cases[] = {
        {ExportRunResult::completed, 2},
        {ExportRunResult::failed, 1},
        {ExportRunResult::cancelled, 1},
        {ExportRunResult::interrupted, 1},
    };
    for (const auto& [result, runs] : cases) {
        SCOPED_TRACE(toRawValue(result).toStdString());
        // Each case needs a fresh manager, so the old one is taken down by hand. The runner
        // belongs to the fixture and outlives it, hence the cleared contexts.
        TearDown();
        runner.contexts.clear();
        manager = std::make_unique<AutoSyncManager>();
        attachEnabled(kTimelineAndAlbums);
        runToFirstExport();
        EXPECT_EQ(runner.contexts[0].scope, ExportRunScope::timelineFullLibrary());
        EXPECT_EQ(runner.contexts[0].source, ExportRunSource::autoSync);
        EXPECT_EQ(runner.contexts[0].visibility, ExportRunVisibility::background);
        runner.finishRun(result);
        ASSERT_EQ(runner.contexts.size(), runs);
        EXPECT_EQ(manager->lastRunSummary()->result, result) << "the completion of each run is reported";
        if (runs == 2) {
            EXPECT_EQ(runner.contexts[1].scope, ExportRunScope::allAlbumsFull());
        }
    }
}

TEST_F(AutoSyncManagerTest, TheLastRunSummaryCountsTheWholeFanOut)
{
    attachEnabled(kTimelineAndAlbums);
    runToFirstExport();
    runner.finishRun(ExportRunResult::completed, {}, 302);
    EXPECT_EQ(manager->lastRunSummary()->completedCount, 302);
    runner.finishRun(ExportRunResult::completed, {}, 12);
    ASSERT_TRUE(manager->lastRunSummary());
    // 302 from the timeline and 12 from the albums give 314, under the context of the first run.
    // The saved summary must agree with the one in memory.
    EXPECT_EQ(manager->lastRunSummary()->completedCount, 314);
    EXPECT_EQ(manager->lastRunSummary()->context, runner.contexts[0]) << "the fan-out started with its first run";
    EXPECT_EQ(summaryStore->load(kDestinationA), manager->lastRunSummary());

    manager->dispatch(AutoSyncEvent::RunNowRequested{});
    advance(1);
    ASSERT_EQ(runner.pending.size(), 1);
    runner.finishRun(ExportRunResult::failed, {}, 5);
    EXPECT_EQ(manager->lastRunSummary()->completedCount, 5) << "a new fan-out counts afresh";
    EXPECT_EQ(manager->lastRunSummary()->result, ExportRunResult::failed);
}

TEST_F(AutoSyncManagerTest, NothingSelectedStartsNoRun)
{
    struct Case {
        const char* name;
        AutoExportScopeSelection atAttach;
        bool emptiedBeforeTheLaunchRun;
    };
    const Case cases[] = {
        {"nothing selected at attach", {}, false},
        {"the selection emptied while the launch run is scheduled", timelineOnly(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        runner.contexts.clear();
        manager = std::make_unique<AutoSyncManager>();
        attachEnabled(c.atAttach);
        // Emptied after the launch run was scheduled but before it fires, so the selection has to
        // be honoured at that later point too.
        if (c.emptiedBeforeTheLaunchRun)
            scopes.setSelection({});
        advance(10);
        manager->dispatch(AutoSyncEvent::RunNowRequested{});
        advance(60);
        EXPECT_TRUE(runner.contexts.isEmpty());
        EXPECT_EQ(manager->state(), AutoSyncState::blocked(AutoSyncBlockedReason::noScopesSelected));
        EXPECT_FALSE(manager->lastRunSummary());
    }
}

TEST_F(AutoSyncManagerTest, DestinationChangeMidRunGivesNoCompletion)
{
    attachEnabled();
    runToFirstExport();
    destination.snapshot.set(availableDestination(kDestinationB));
    // The run belongs to the old destination: its end gives no summary and starts no further run.
    runner.finishRun(ExportRunResult::completed);
    EXPECT_FALSE(manager->lastRunSummary());
    EXPECT_EQ(runner.contexts.size(), 1);
}

TEST_F(AutoSyncManagerTest, AccessRevokedBetweenScopesEndsTheFanOut)
{
    attachEnabled(kTimelineAndAlbums);
    authorization.onRefresh = [this] {
        // Access is refreshed before each scope. No run has been recorded at the first refreshes,
        // so access stays; before the second scope the count is one and access goes.
        if (runner.contexts.size() == 1)
            authorization.authorized.set(false);
    };
    runToFirstExport();
    runner.finishRun(ExportRunResult::completed);
    EXPECT_EQ(runner.contexts.size(), 1);
    EXPECT_FALSE(manager->reducerState().photosAuthorized);
    EXPECT_EQ(manager->state(), AutoSyncState::blocked(AutoSyncBlockedReason::photosAccessMissing));
}

} // namespace
} // namespace lv::test
