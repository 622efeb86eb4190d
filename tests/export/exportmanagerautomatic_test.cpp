/*
 * Starts automatic exports through `runExport` and checks the summary that comes back: result,
 * cancel reason, stopping failure and job counts. A table drives the ways a run can end; each row
 * prepares the fixture before the run, acts from inside the first job's export, or does neither.
 * The separate tests cover what a table row can't show: a run with nothing to do, counts after an
 * earlier manual run, and requests refused because of their scope or because another run is
 * active. Photos have to be added, and hooks set, before the run starts, since planning reads the
 * library and the history.
 */
#include "automaticruncontext.h"
#include "exportstartsfixture.h"

#include "model/runs/exportfailuresignal.h"

namespace lv::test {
namespace {

// Only the category varies between rows; the code and message are fixed filler that no expectation
// reads.
ExportFailureSignal signalOf(AutoSyncFailureCategory category)
{
    return {category, u"POSIX:13"_qs, u"Permission denied"_qs};
}

struct StopCase {
    // Becomes the suffix of the generated test's name, so it must be unique in the table and use
    // only letters and digits.
    const char* name;
    // Sets the run up; `during` runs inside the first job's export.
    std::function<void(ExportStartsTest&)> arrange;
    std::function<void(ExportStartsTest&)> during;
    ExportRunResult result;
    // Empty when the run ended without being cancelled or interrupted, which includes the plain
    // `failed` rows.
    std::optional<ExportCancelReason> reason;
    // Set only when a job's failure signal ended the run. It is independent of `reason`: a lost
    // permission fills this field alone, an unavailable destination reported by a job fills both.
    std::optional<AutoSyncFailureCategory> stoppedBy;
    qint64 enqueued;
    qint64 completed;
};

class AutomaticRunStopTest : public ExportStartsTest, public ::testing::WithParamInterface<StopCase> {};

// Two photos, each in its own year: every automatic run below plans two jobs
// unless its arrangement says otherwise.
TEST_P(AutomaticRunStopTest, EndsTheRunWithItsRow)
{
    addPhoto(2024, 3);
    addPhoto(2023, 3);
    const StopCase& row = GetParam();
    // Rows may leave either function empty, and calling an empty `std::function` throws, hence the
    // check here and in the hook.
    if (row.arrange)
        row.arrange(*this);
    // `done` lives in the lambda, which is why it is `mutable`. `std::exchange` sets it before
    // `during` is called, so the action happens once even if a second job is exported.
    jobs.onExport = [this, &row, done = false](const ExportJob&, qint64) mutable {
        if (row.during && !std::exchange(done, true))
            row.during(*this);
    };
    const ExportRunContext context = automaticRunContext();
    const ExportRunSummary summary = run(manager->runExport(context));
    settle();

    EXPECT_EQ(summary.context, context);
    EXPECT_EQ(summary.result, row.result);
    EXPECT_EQ(summary.cancelReason, row.reason);
    EXPECT_EQ(summary.stoppedBy, row.stoppedBy);
    EXPECT_EQ(summary.enqueuedCount, row.enqueued);
    EXPECT_EQ(summary.completedCount, row.completed);
    // However the run ended, it must no longer be the active one, and it must leave neither the
    // empty-run message nor the manual summary behind.
    EXPECT_EQ(manager->activeRunContext(), std::nullopt);
    EXPECT_EQ(manager->progressState().emptyRunMessage(), std::nullopt);
    EXPECT_EQ(manager->progressState().manualSummary(), std::nullopt);
    waitUntilIdle();
}

// Counts are the summary's, not the plan's. With two photos, a drained queue gives 2 and 2, and a
// job's failure signal gives 2 enqueued and 1 completed. A stop called from inside the first job
// gives 0 and 0, although that job had already started. Rows that fail during preparation also
// give 0 and 0.
INSTANTIATE_TEST_SUITE_P(
    Rows, AutomaticRunStopTest,
    ::testing::Values(
        StopCase{"QueueDrained", {}, {}, ExportRunResult::completed, std::nullopt, std::nullopt, 2, 2},
        StopCase{"AccessLostAfterTheYearsWereListed",
                 [](ExportStartsTest& test) { test.assetCache.onClear = [&test] { test.withdrawConsent(); }; },
                 {}, ExportRunResult::failed, std::nullopt, std::nullopt, 0, 0},
        StopCase{"DestinationCheckFailed",
                 [](ExportStartsTest& test) {
                     test.destination.rootIsValid = false;
                     test.destination.exportable = false;
                 },
                 {}, ExportRunResult::interrupted, ExportCancelReason::destinationUnavailable, std::nullopt, 0, 0},
        StopCase{"DestinationChanged", {}, [](ExportStartsTest& test) { test.manager->destinationDidChange(); },
                 ExportRunResult::cancelled, ExportCancelReason::userCancelled, std::nullopt, 0, 0},
        StopCase{"DestinationUnavailable", {},
                 [](ExportStartsTest& test) { test.manager->destinationBecameUnavailable(); },
                 ExportRunResult::interrupted, ExportCancelReason::destinationUnavailable, std::nullopt, 0, 0},
        StopCase{"Superseded", {}, [](ExportStartsTest& test) { test.manager->supersedeAutoRunForManualExport(); },
                 ExportRunResult::superseded, ExportCancelReason::supersededByManualRun, std::nullopt, 0, 0},
        StopCase{"AutoExportSwitchedOff", {}, [](ExportStartsTest& test) { test.manager->cancelAutomaticRun(); },
                 ExportRunResult::cancelled, ExportCancelReason::userCancelled, std::nullopt, 0, 0},
        StopCase{"JobLostWriteAccess",
                 [](ExportStartsTest& test) {
                     test.jobs.signal = signalOf(AutoSyncFailureCategory::destinationPermission);
                 },
                 {}, ExportRunResult::failed, std::nullopt, AutoSyncFailureCategory::destinationPermission, 2, 1},
        StopCase{"JobFoundTheDestinationGone",
                 [](ExportStartsTest& test) {
                     test.jobs.signal = signalOf(AutoSyncFailureCategory::destinationUnavailable);
                 },
                 {}, ExportRunResult::interrupted, ExportCancelReason::destinationUnavailable,
                 AutoSyncFailureCategory::destinationUnavailable, 2, 1},
        StopCase{"ImportRunning", [](ExportStartsTest& test) { test.import->isImporting.set(true); }, {},
                 ExportRunResult::failed, std::nullopt, std::nullopt, 0, 0}),
    [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

class AutomaticRunTest : public ExportStartsTest {};

TEST_F(AutomaticRunTest, AnEverythingExportedRunCompletesWithoutANotice)
{
    // The only photo is already in the history, so nothing is left to plan; that counts as
    // completed, not failed.
    markExported(addPhoto(2024, 3));
    const ExportRunSummary summary = run(manager->runExport(automaticRunContext()));
    EXPECT_EQ(summary.result, ExportRunResult::completed);
    EXPECT_EQ(summary.enqueuedCount, 0);
    EXPECT_TRUE(jobs.exported.isEmpty());
    EXPECT_EQ(manager->progressState().emptyRunMessage(), std::nullopt);
}

TEST_F(AutomaticRunTest, CountsOnlyTheJobsOfItsOwnRunAfterAManualOne)
{
    addPhoto(2024, 3);
    // Recording the export keeps the first photo out of the later automatic run, which would
    // otherwise enqueue 2 jobs instead of 1.
    jobs.onExport = [this](const ExportJob& job, qint64) { recordExported(job); };
    manager->startExportMonth(2024, 3);
    waitUntilIdle();
    // The manager's own total is already 1 before the automatic run, so a summary that took the
    // total over unadjusted would report 2 below.
    ASSERT_EQ(manager->progressState().totalJobsCompleted(), 1);

    addPhoto(2023, 3);
    const ExportRunSummary summary = run(manager->runExport(automaticRunContext()));
    EXPECT_EQ(summary.result, ExportRunResult::completed);
    EXPECT_EQ(summary.enqueuedCount, 1);
    EXPECT_EQ(summary.completedCount, 1);
    // One job from each run.
    EXPECT_EQ(jobs.exported.size(), 2);
}

TEST_F(AutomaticRunTest, ASecondRequestWhileOneRunsFailsAtOnceAndTheFirstGoesOn)
{
    addPhoto(2024, 3);
    const ExportRunContext first = automaticRunContext();
    // A different scope makes the two contexts unequal, so each summary can be matched to its
    // request.
    const ExportRunContext second = automaticRunContext(ExportRunScope::favoritesFull());
    // The lambda refers to `first` on this stack frame, so the task has to be awaited before the
    // test returns.
    TaskHandle<ExportRunSummary> running = spawn([&] { return manager->runExport(first); });
    // Without this wait the second request could arrive before the first has become the active
    // run, and the roles would be undefined.
    ASSERT_TRUE(detail::spinUntil([&] { return manager->activeRunContext().has_value(); },
                                  QDeadlineTimer(lv::test::defaultRunDeadline)));
    const ExportRunSummary rejected = run(manager->runExport(second));
    const ExportRunSummary summary = run(running.value());

    EXPECT_EQ(summary.context, first);
    EXPECT_EQ(summary.result, ExportRunResult::completed);
    EXPECT_EQ(summary.completedCount, 1);
    EXPECT_EQ(rejected.context, second);
    EXPECT_EQ(rejected.result, ExportRunResult::failed);
    EXPECT_EQ(rejected.enqueuedCount, 0);
    EXPECT_EQ(rejected.completedCount, 0);
}

TEST_F(AutomaticRunTest, AScopeThatIsNotFullOrAManualRunEndsTheRequestAtOnce)
{
    const QString photo = addPhoto(2024, 3);
    // A scope limited to chosen assets is refused even though the manager is idle, and the refusal
    // must not leave any run activity held.
    const ExportRunSummary assets = run(manager->runExport(automaticRunContext(ExportRunScope::favoritesAssets({photo}))));
    EXPECT_EQ(assets.result, ExportRunResult::failed);
    EXPECT_FALSE(ledgerOf(manager).holdsRunActivity());

    // Deliberately not awaited: the manual run has to be still in progress when the automatic
    // request comes in.
    manager->startExportMonth(2024, 3);
    const ExportRunSummary busy = run(manager->runExport(automaticRunContext()));
    EXPECT_EQ(busy.result, ExportRunResult::failed);
    EXPECT_EQ(busy.enqueuedCount, 0);
    waitUntilIdle();
    // The photo was exported once, by the manual run, whose own summary still counts 1 after the
    // refusal.
    EXPECT_EQ(jobs.exported, QStringList{photo});
    ASSERT_TRUE(manager->progressState().manualSummary());
    EXPECT_EQ(manager->progressState().manualSummary()->completedCount, 1);
}

} // namespace
} // namespace lv::test
