/*
 * Runs an ExportManager, surrounded by the fixture's controllable jobs, records, destination and
 * clock, through manual and automatic export runs, and checks what its run ledger leaves behind
 * after a stop, a failure or a normal end. A test queues jobs or starts a preparation, causes an
 * event, and lets pending work finish before it looks again. The queue's generation number ties
 * these together: stopping a manual run moves it on, and work that remembers an older number must
 * have no effect. Manual runs are judged by the summary in the progress state, automatic runs by
 * the ExportRunSummary handed to whoever awaits the run.
 */
#include "exportmanagerfixture.h"

#include "model/destination/exportdestinationerror.h"
#include "platform/async/spawn.h"
#include "platform/core/errorsignature.h"

#include <QSignalSpy>

#include <thread>

namespace lv {
namespace {

using test::ExportManagerFixture;

// These three texts are written out here rather than taken from ExportRunLedger, so a change to
// the wording fails the tests. The two after them come from the ledger's own constants and follow
// a change there.
const QString kPermissionMessage
    = QStringLiteral("Export stopped: write access to the destination was denied. Restore access, then start a new "
                     "export.");
const QString kFullMessage
    = QStringLiteral("Export stopped: the destination is full. Free up space, then start a new export.");
const QString kGenericMessage = QStringLiteral("Export stopped. Check the destination, then start a new export.");
const QString kUnreachableMessage = QString::fromUtf8(ExportRunLedger::kDestinationUnreachableMessage);
const QString kSaveFailureMessage = QString::fromUtf8(ExportRunLedger::kSaveFailureMessage);

// Matches by prefix, so details that follow the expected text do not matter, while the category
// must be exactly Export. An entry under Export.Run, for instance, does not count.
bool logged(const QString& message)
{
    const QList<LogEntry> entries = Logger::recentEntries();
    return std::any_of(entries.begin(), entries.end(), [&](const LogEntry& entry) {
        return entry.category == QLatin1String("Export") && entry.message.startsWith(message);
    });
}

class ExportRunLedgerTest : public ExportManagerFixture {
protected:
    // A manual run with a preparation not yet begun and two jobs waiting.
    void startManualRun(qint64 completed = 0, qint64 failed = 0)
    {
        ExportManager& exporter = manager();
        beginManualRun(completed, failed);
        const qint64 generation = exporter.queueCoordinator().generation();
        // The preparation remembers the generation it was started for and compares it when it
        // finally runs. If a stop has moved the generation on by then, the job named late is not
        // queued, which lets expectIdleAfterStop see whether outdated work can still fill the
        // queue.
        test::ledgerOf(exporter).startPreparation(generation, [&exporter, generation, this]() -> Task<bool> {
            if (exporter.queueCoordinator().generation() == generation)
                exporter.queueCoordinator().enqueue({job(QStringLiteral("late"))});
            co_return false;
        });
        // The jobs are queued without starting the processing, so both are still waiting when the
        // test acts.
        exporter.queueCoordinator().enqueue({job(QStringLiteral("a")), job(QStringLiteral("b"))});
        m_generationAtStart = generation;
    }

    // Relies on startManualRun having recorded the generation; with the initial -1 the first check
    // would pass for an ordinary generation and prove nothing. The queue and the activity are
    // checked twice, before and after pending work has run, because a stop must hold in both
    // moments.
    void expectIdleAfterStop()
    {
        ExportManager& exporter = manager();
        EXPECT_GT(exporter.queueCoordinator().generation(), m_generationAtStart);
        EXPECT_EQ(test::ledgerOf(exporter).preparationCount(), 0);
        EXPECT_FALSE(exporter.isPreparingExport());
        EXPECT_EQ(exporter.queueCount(), 0);
        EXPECT_EQ(exporter.progressState().totalJobsEnqueued(), 0);
        EXPECT_EQ(exporter.progressState().totalJobsCompleted(), 0);
        EXPECT_FALSE(test::ledgerOf(exporter).holdsRunActivity());
        // Comparing the two counters catches an activity left open as well as one ended twice.
        EXPECT_EQ(activity->begins, activity->ends);
        EXPECT_FALSE(test::ledgerOf(exporter).manualRunFeedback());
        // The dropped preparation still ends, and finds its run gone.
        test::settle();
        EXPECT_EQ(exporter.queueCount(), 0);
        EXPECT_FALSE(test::ledgerOf(exporter).holdsRunActivity());
        EXPECT_TRUE(jobs.exported.isEmpty());
    }

    qint64 m_generationAtStart = -1;
};

// One way to stop a manual run and the summary expected from it. An empty message means that no
// summary may appear, and completed and failed are then not compared.
struct StopCase {
    const char* name;
    std::function<void(ExportManager&)> stop;
    std::optional<QString> message;
    qint64 completed;
    qint64 failed;
};

class ExportRunLedgerStopTest : public ExportRunLedgerTest, public ::testing::WithParamInterface<StopCase> {};

// The run starts with 4 completed and 1 failed. A stop by failure category adds one job to both
// counts, so the table expects 5 and 2: the job that hit the failure counts as completed as well
// as failed.
TEST_P(ExportRunLedgerStopTest, AManualRunStopsIntoItsSummaryAndLeavesNothingBehind)
{
    const StopCase& c = GetParam();
    startManualRun(4, 1);
    ExportManager& exporter = manager();
    // Created after the run has been set up, so the signals of the setup are left out and the stop
    // alone accounts for the single change.
    QSignalSpy published(&exporter.progressState(), &ExportProgressState::presentationChanged);

    c.stop(exporter);

    EXPECT_EQ(published.count(), 1);
    const std::optional<ManualExportSummary>& summary = exporter.progressState().manualSummary();
    ASSERT_EQ(summary.has_value(), c.message.has_value());
    if (summary) {
        EXPECT_EQ(summary->failureMessage, c.message);
        EXPECT_EQ(summary->completedCount, c.completed);
        EXPECT_EQ(summary->failedCount, c.failed);
        EXPECT_EQ(summary->missingFileCount, 0);
        EXPECT_FALSE(summary->isDismissed);
    }
    expectIdleAfterStop();
    // Gives delayed work its chance to run. The count staying at 1 shows that nothing is published
    // late.
    clock->advance(1);
    test::settle();
    EXPECT_EQ(published.count(), 1);
}

// Collision and Unknown share the generic text. The three cases without a message use other entry
// points than stopRun, and the destination stays as the fixture sets it up, so
// destinationBecameUnavailable finds it still exportable and shows nothing.
INSTANTIATE_TEST_SUITE_P(Table, ExportRunLedgerStopTest,
    ::testing::Values(
        StopCase{"Permission", [](ExportManager& m) { m.stopRun(AutoSyncFailureCategory::destinationPermission); },
            kPermissionMessage, 5, 2},
        StopCase{"NoSpace", [](ExportManager& m) { m.stopRun(AutoSyncFailureCategory::destinationNoSpace); },
            kFullMessage, 5, 2},
        StopCase{"Unavailable", [](ExportManager& m) { m.stopRun(AutoSyncFailureCategory::destinationUnavailable); },
            kUnreachableMessage, 5, 2},
        StopCase{"Collision", [](ExportManager& m) { m.stopRun(AutoSyncFailureCategory::destinationCollision); },
            kGenericMessage, 5, 2},
        StopCase{"Unknown", [](ExportManager& m) { m.stopRun(AutoSyncFailureCategory::unknown); }, kGenericMessage,
            5, 2},
        StopCase{"DestinationChanged", [](ExportManager& m) { m.destinationDidChange(); }, std::nullopt, 0, 0},
        StopCase{"DestinationUnavailableButStillWritable", [](ExportManager& m) { m.destinationBecameUnavailable(); },
            std::nullopt, 0, 0},
        StopCase{"Superseded", [](ExportManager& m) { m.supersedeAutoRunForManualExport(); }, std::nullopt, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Test names in the order of the values below, looked up by index. A new status needs its name at
// the same position, or the lookup would read past the end of the array. The parameter itself
// offers only a message, and GoogleTest does not accept spaces or punctuation in a name.
const char* const kLostStatusNames[] = {"Unreachable", "ReadOnly", "PermissionRequired", "NotDirectory",
                                       "BookmarkSaveFailed"};

class DestinationLostTest : public ExportRunLedgerTest,
                            public ::testing::WithParamInterface<std::pair<ExportDestinationStatus, const char*>> {};

// Unlike a stop by category, losing the destination carries no counts over: the run starts with 2
// completed, yet the summary must show 0 and 0 beside the message chosen from the reported status.
TEST_P(DestinationLostTest, DuringAManualRunTheSummarySaysWhy)
{
    startManualRun(2, 0);
    // Both fields must be set before the call, since they decide whether a summary appears and
    // which message it carries.
    destination.exportable = false;
    destination.reportedStatus = GetParam().first;
    manager().destinationBecameUnavailable();
    const std::optional<ManualExportSummary>& summary = manager().progressState().manualSummary();
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->failureMessage, QString::fromUtf8(GetParam().second));
    EXPECT_EQ(summary->completedCount, 0);
    EXPECT_EQ(summary->failedCount, 0);
    expectIdleAfterStop();
}

INSTANTIATE_TEST_SUITE_P(
    ByStatus, DestinationLostTest,
    ::testing::Values(
        std::pair(ExportDestinationStatus::unreachable, ExportRunLedger::kDestinationUnreachableMessage),
        std::pair(ExportDestinationStatus::readOnly,
                  "Export stopped: the destination is read-only. Allow write access or choose a writable folder, "
                  "then start a new export."),
        std::pair(ExportDestinationStatus::permissionRequired, ExportRunLedger::kDestinationAccessMessage),
        std::pair(ExportDestinationStatus::notDirectory, ExportRunLedger::kDestinationNotFolderMessage),
        std::pair(ExportDestinationStatus::bookmarkSaveFailed, ExportRunLedger::kDestinationUnreachableMessage)),
    [](const auto& info) { return std::string(kLostStatusNames[info.index]); });

// With no manual run there is nothing to explain, so the same event that writes a summary in
// DestinationLostTest must leave the stored one untouched.
TEST_F(ExportRunLedgerTest, UnpluggingTheDestinationWhileIdleKeepsTheLastSummary)
{
    const ManualExportSummary last{QUuid::createUuid(), 3, 0, std::nullopt, 0, false};
    manager().progressState().setManualSummary(last);
    destination.exportable = false;
    manager().destinationBecameUnavailable();
    EXPECT_EQ(manager().progressState().manualSummary(), last);
}

TEST_F(ExportRunLedgerTest, StoppingWithNothingRunningStillMovesTheGeneration)
{
    const qint64 before = manager().queueCoordinator().generation();
    manager().stopRun(AutoSyncFailureCategory::destinationNoSpace);
    // Exactly one step, even with no run to end: work started under the old number becomes
    // outdated, and the records get their one checkpoint all the same.
    EXPECT_EQ(manager().queueCoordinator().generation(), before + 1);
    EXPECT_EQ(manager().progressState().manualSummary(), std::nullopt);
    EXPECT_EQ(records.trace.filter("checkpoint").size(), 1);
}

// The manual run must stay whole: same generation, both jobs still waiting, feedback and activity
// still held. In the automatic stop table the same call ends the run as cancelled.
TEST_F(ExportRunLedgerTest, TurningAutoExportOffDuringAManualRunChangesNothing)
{
    startManualRun(1, 0);
    const qint64 generation = manager().queueCoordinator().generation();
    manager().cancelAutomaticRun();
    EXPECT_EQ(manager().queueCoordinator().generation(), generation);
    EXPECT_EQ(manager().queueCount(), 2);
    EXPECT_TRUE(test::ledgerOf(manager()).manualRunFeedback());
    EXPECT_TRUE(test::ledgerOf(manager()).holdsRunActivity());
}

// The ledger is told of a job and its variant directly, with no export running. The stop must
// clear the record of exactly that asset, placement and variant, here a, timeline:2024-03 and
// edited, and must also forget the current job.
TEST_F(ExportRunLedgerTest, CancelRevertsTheVersionInProgress)
{
    ExportManager& exporter = manager();
    test::ledgerOf(exporter).jobDidStart(job(QStringLiteral("a")));
    test::ledgerOf(exporter).setCurrentJobVariant(ExportVariant::edited);
    exporter.destinationDidChange();
    EXPECT_TRUE(records.trace.contains(QStringLiteral("clear a timeline:2024-03 edited")));
    EXPECT_EQ(test::ledgerOf(exporter).currentJobAssetId(), std::nullopt);
    EXPECT_EQ(exporter.progressState().currentJobPlacement(), std::nullopt);
}

// showsUnreachable is true only for a manual run whose destination is not exportable. Either
// condition alone must not produce a message, which the other two cases show.
struct DestinationCheckCase {
    const char* name;
    bool exportable;
    bool manualRun;
    bool showsUnreachable;
};

class ExportManagerDestinationCheckTest : public ExportRunLedgerTest,
                                          public ::testing::WithParamInterface<DestinationCheckCase> {};

TEST_P(ExportManagerDestinationCheckTest, AFailedCheckInterruptsTheRunBeforeTheScan)
{
    const DestinationCheckCase& c = GetParam();
    // The invalid root makes the check before the scan fail in each case; exportable only decides
    // whether a manual run then shows the message.
    destination.rootIsValid = false;
    destination.exportable = c.exportable;
    if (c.manualRun)
        beginManualRun();
    bool scanned = false;
    // The body does nothing but record that it ran. The destination check comes first, so a failed
    // one must leave scanned false even after everything has settled.
    test::ledgerOf(manager()).startPreparation(manager().queueCoordinator().generation(), [&scanned]() -> Task<bool> {
        scanned = true;
        co_return false;
    });
    test::settle();

    EXPECT_FALSE(scanned);
    const std::optional<ManualExportSummary>& summary = manager().progressState().manualSummary();
    EXPECT_EQ(summary.has_value(), c.showsUnreachable);
    if (summary) {
        EXPECT_EQ(summary->failureMessage, kUnreachableMessage);
    }
    EXPECT_FALSE(manager().isPreparingExport());
    EXPECT_FALSE(test::ledgerOf(manager()).holdsRunActivity());
    // One end even in the case without a manual run: the preparation itself takes the activity,
    // and an interrupted one must give it back.
    EXPECT_EQ(activity->ends, 1);
}

INSTANTIATE_TEST_SUITE_P(Table, ExportManagerDestinationCheckTest,
    ::testing::Values(DestinationCheckCase{"ManualUnreachable", false, true, true},
        DestinationCheckCase{"ManualStillWritable", true, true, false},
        DestinationCheckCase{"NoManualRun", false, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The activity is shared rather than taken once per preparation: two are started, begins stays at
// 1, and a single end follows when both are over. Ending it with the first would leave the second
// running without it.
TEST_F(ExportRunLedgerTest, TwoPreparationsHoldTheActivityOnceUntilBothEnd)
{
    ExportManager& exporter = manager();
    const qint64 generation = exporter.queueCoordinator().generation();
    test::ledgerOf(exporter).startPreparation(generation, []() -> Task<bool> { co_return false; });
    test::ledgerOf(exporter).startPreparation(generation, []() -> Task<bool> { co_return false; });
    EXPECT_EQ(test::ledgerOf(exporter).preparationCount(), 2);
    EXPECT_TRUE(exporter.isPreparingExport());
    EXPECT_EQ(activity->begins, 1);
    test::settle();
    EXPECT_FALSE(exporter.isPreparingExport());
    EXPECT_FALSE(test::ledgerOf(exporter).holdsRunActivity());
    EXPECT_EQ(activity->ends, 1);
}

// A manual run with no jobs ends silently: no summary, and its feedback is dropped so that it
// cannot leak into the next run. Once two jobs are exported, the summary shows 2 completed and no
// failure message.
TEST_F(ExportRunLedgerTest, ARunThatFinishedNothingShowsNoSummaryAndOneThatExportedDoes)
{
    beginManualRun();
    exportJobs({});
    EXPECT_EQ(manager().progressState().manualSummary(), std::nullopt);
    EXPECT_FALSE(test::ledgerOf(manager()).manualRunFeedback());

    beginManualRun();
    exportJobs({job(QStringLiteral("a")), job(QStringLiteral("b"))});
    const std::optional<ManualExportSummary>& summary = manager().progressState().manualSummary();
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->completedCount, 2);
    EXPECT_EQ(summary->failedCount, 0);
    EXPECT_EQ(summary->failureMessage, std::nullopt);
    EXPECT_FALSE(test::ledgerOf(manager()).holdsRunActivity());
    // After a normal end the totals stay, here 2, whereas expectIdleAfterStop expects a stop to
    // reset them to 0.
    EXPECT_EQ(manager().progressState().totalJobsCompleted(), 2);
}

// An empty queue does not end the run while a preparation is left. Publishing at the drain would
// announce an end although the scan could still add jobs.
TEST_F(ExportRunLedgerTest, ADrainWhileAScanStillPreparesPublishesNothingAndKeepsTheActivity)
{
    ExportManager& exporter = manager();
    beginManualRun();
    const qint64 generation = exporter.queueCoordinator().generation();
    // Sleeps on the test clock, so the scan stays unfinished through the first settle and ends
    // only after the clock is advanced by 1.
    test::ledgerOf(exporter).startPreparation(generation, [this]() -> Task<bool> {
        co_await clock->sleepFor(1);
        co_return false;
    });
    exporter.queueCoordinator().enqueue({job(QStringLiteral("a"))});
    exporter.queueCoordinator().startProcessingIfNeeded();
    test::settle();

    // Proves that the queue really ran empty. Without this check, the missing summary could simply
    // mean that the job was not done yet.
    EXPECT_TRUE(logged(QStringLiteral("Export queue drained")));
    EXPECT_EQ(exporter.progressState().manualSummary(), std::nullopt);
    EXPECT_TRUE(test::ledgerOf(exporter).holdsRunActivity());
    clock->advance(1);
    test::settle();
    ASSERT_TRUE(exporter.progressState().manualSummary());
    EXPECT_EQ(exporter.progressState().manualSummary()->completedCount, 1);
    EXPECT_FALSE(test::ledgerOf(exporter).holdsRunActivity());
}

TEST_F(ExportRunLedgerTest, RenderActivityFromAnotherThreadArrivesOnTheMainThread)
{
    ExportManager& exporter = manager();
    // The join completes the call before the first check, so the empty value there is not a matter
    // of timing: the update is waiting for the main loop, and settle delivers it.
    std::thread renderer([&exporter] { test::ledgerOf(exporter).updateRenderActivity(RenderActivity::downloading); });
    renderer.join();
    EXPECT_EQ(exporter.progressState().renderActivity(), std::nullopt);
    test::settle();
    EXPECT_EQ(exporter.progressState().renderActivity(), RenderActivity::downloading);
}

// The feedback belongs to the generation in which the run began, and a request naming the next one
// must neither publish nor discard it. The 2 completed jobs rule out the other reason for silence,
// a run that finished nothing.
TEST_F(ExportRunLedgerTest, ASummaryOfAnOlderGenerationIsNotPublished)
{
    beginManualRun(2, 0);
    const qint64 generation = manager().queueCoordinator().generation();
    manager().queueCoordinator().advanceGeneration();
    test::ledgerOf(manager()).publishManualRunSummary(generation + 1);
    EXPECT_EQ(manager().progressState().manualSummary(), std::nullopt);
    EXPECT_TRUE(test::ledgerOf(manager()).manualRunFeedback());
}

TEST_F(ExportRunLedgerTest, ASaveFailureStopsTheRunCountingTheJobOnce)
{
    startManualRun(4, 1);
    records.failCollection = true;
    // Removes the jobs a and b queued by startManualRun. They belong to the timeline, whose store
    // still works, so they would be exported and spoil the counts.
    manager().queueCoordinator().cancelAll();
    manager().queueCoordinator().enqueue({job(QStringLiteral("fav"), test::favoritesPlacement())});
    manager().queueCoordinator().startProcessingIfNeeded();
    test::settle();

    const std::optional<ManualExportSummary>& summary = manager().progressState().manualSummary();
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->failureMessage, kSaveFailureMessage);
    EXPECT_EQ(summary->completedCount, 5);
    EXPECT_EQ(summary->failedCount, 2);
    EXPECT_TRUE(logged(QStringLiteral("Stopping export because progress could not be saved")));
    EXPECT_TRUE(jobs.exported.isEmpty());
    EXPECT_EQ(manager().queueCount(), 0);
}

// The save failure is arranged inside the export, together with a destination change that ends the
// run. When the job goes on to save, its run is gone, so the failure must bring up neither a
// summary nor the stop message in the log.
TEST_F(ExportRunLedgerTest, ASaveFailureAfterACancelChangesNothing)
{
    beginManualRun(4, 1);
    jobs.onExport = [this](const ExportJob&, qint64) {
        records.failTimeline = true;
        manager().destinationDidChange();
    };
    exportJobs({job(QStringLiteral("a"))});
    EXPECT_EQ(manager().progressState().manualSummary(), std::nullopt);
    EXPECT_FALSE(logged(QStringLiteral("Stopping export because progress could not be saved")));
}

TEST_F(ExportRunLedgerTest, ATimelineJobSavesOnlyTheTimelineStore)
{
    // The collection history still loads or has failed; a timeline run is not its business.
    records.failCollection = true;
    beginManualRun();
    exportJobs({job(QStringLiteral("a")), job(QStringLiteral("b"))});
    EXPECT_EQ(jobs.exported, (QStringList{"a", "b"}));
    // Two flushes for each job make 4 for the two jobs. The filter keeps flushes of other stores
    // as well, so one of the collection store would break the equality.
    EXPECT_EQ(records.trace.filter("flush"), QStringList(4, QStringLiteral("flush timeline:2024-03")));
    ASSERT_TRUE(manager().progressState().manualSummary());
    EXPECT_EQ(manager().progressState().manualSummary()->failureMessage, std::nullopt);
    EXPECT_EQ(manager().progressState().manualSummary()->completedCount, 2);
}

// completedCount counts jobs that ended, whether or not they failed, and failedCount counts jobs
// rather than signals. Two signals during a therefore give 2 completed and 1 failed, not 2 failed.
TEST_F(ExportRunLedgerTest, AJobWithTwoFailureRecordsCountsAsOneFailedJob)
{
    beginManualRun();
    jobs.onExport = [this](const ExportJob& exported, qint64 generation) {
        if (exported.assetLocalIdentifier == QLatin1String("a"))
            test::ledgerOf(manager()).manualRunFeedbackFor(generation)->failureSignals += 2;
    };
    exportJobs({job(QStringLiteral("a")), job(QStringLiteral("b"))});
    const std::optional<ManualExportSummary>& summary = manager().progressState().manualSummary();
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->completedCount, 2);
    EXPECT_EQ(summary->failedCount, 1);
}

// Jobs overlap while an earlier one's last commit waits for its group: a failure
// counted for one job is not the other's, whichever of them runs when it comes.
TEST_F(ExportRunLedgerTest, OverlappingJobsCountOnlyTheFailuresNamingThem)
{
    beginManualRun();
    ExportRunLedger& ledger = test::ledgerOf(manager());
    const qint64 generation = manager().queueCoordinator().generation();
    const ExportJob a = job(QStringLiteral("a"));
    const ExportJob b = job(QStringLiteral("b"));
    const ExportFailureSignal signal(AutoSyncFailureCategory::resourceMissing, QStringLiteral("missing"),
                                     QStringLiteral("missing"));

    // Both marks are taken before the failure is counted, as if the two jobs overlapped. The
    // failure then falls within both, and only the asset and placement it names can tell whose it
    // is.
    const ExportRunLedger::FailureSignalsMark beforeA = ledger.failureSignalsMark();
    const ExportRunLedger::FailureSignalsMark beforeB = ledger.failureSignalsMark();
    ledger.countFailure(generation, b.assetLocalIdentifier, b.placement, ExportVariant::original, signal, Date());
    // The failure is already counted when a is accounted, but it names b, so failedCount stays 0
    // here and becomes 1 only with b.
    ledger.accountJob(generation, a, beforeA);
    EXPECT_EQ(ledger.manualRunFeedback()->failedCount, 0);
    ledger.accountJob(generation, b, beforeB);
    EXPECT_EQ(ledger.manualRunFeedback()->failedCount, 1);

    // A signal naming no job falls to the jobs it came during.
    const ExportRunLedger::FailureSignalsMark beforeC = ledger.failureSignalsMark();
    ++ledger.manualRunFeedbackFor(generation)->failureSignals;
    // The bare increment above names no asset, so the job measured from beforeC takes it:
    // failedCount goes from 1 to 2, with 3 jobs completed.
    ledger.accountJob(generation, job(QStringLiteral("c")), beforeC);
    EXPECT_EQ(ledger.manualRunFeedback()->completedCount, 3);
    EXPECT_EQ(ledger.manualRunFeedback()->failedCount, 2);
}

// The signal comes with the first job, so b must not be exported. That one job counts as both
// completed and failed. A full destination is no reason to verify it again, hence 0 verifications.
TEST_F(ExportRunLedgerTest, AFailureSignalStopsTheRunByItsCategory)
{
    beginManualRun();
    jobs.signal = ExportFailureSignal(AutoSyncFailureCategory::destinationNoSpace, QStringLiteral("POSIX:28"),
                                      QStringLiteral("No space left on device"));
    exportJobs({job(QStringLiteral("a")), job(QStringLiteral("b"))});
    EXPECT_EQ(jobs.exported, QStringList{"a"});
    const std::optional<ManualExportSummary>& summary = manager().progressState().manualSummary();
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->failureMessage, kFullMessage);
    EXPECT_EQ(summary->completedCount, 1);
    EXPECT_EQ(summary->failedCount, 1);
    EXPECT_EQ(destination.verifications, 0);
}

// The stop leads to one new verification, but only while the folder is still the one that failed.
// The first job raises verifications to 1. During the second stop the folder changes, so the
// number stays at 1 although b fails in the same way.
TEST_F(ExportRunLedgerTest, AnUnavailableDestinationIsVerifiedAgainUnlessAnotherFolderWasChosen)
{
    const ExportFailureSignal unavailable(ExportDestinationError::notAvailable());
    // Guards the setup: the signal made from the error must carry the error's own stored
    // signature, or the checks below would exercise some other failure.
    ASSERT_EQ(unavailable.errorSignature, storedErrorSignature(ExportDestinationError::notAvailable()));
    jobs.signal = unavailable;
    exportJobs({job(QStringLiteral("a"))});
    EXPECT_EQ(destination.verifications, 1);

    // The stop drops the directory access; the user picks another folder right then.
    destination.onClearDirectoryAccess = [this] { destination.folder = QStringLiteral("/media/other"); };
    exportJobs({job(QStringLiteral("b"))});
    EXPECT_EQ(jobs.exported, (QStringList{"a", "b"}));
    EXPECT_EQ(destination.verifications, 1);
}

TEST_F(ExportRunLedgerTest, TheQueueStoppingDropsTheCachedDirectoryAccessAndClearsTheJob)
{
    exportJobs({job(QStringLiteral("a"))});
    // At least one, because the exact number of clears is not part of the rule; what matters is
    // that the access is dropped when the queue stops.
    EXPECT_GE(destination.directoryAccessClears, 1);
    EXPECT_EQ(test::ledgerOf(manager()).currentJobAssetId(), std::nullopt);
    EXPECT_EQ(manager().progressState().currentJobPlacement(), std::nullopt);
    EXPECT_EQ(manager().queueCoordinator().activePlacementId(), std::nullopt);
}

class ExportManagerAutomaticRunTest : public test::ExportManagerFixture {
protected:
    // An automatic run that begins after three jobs were queued; two more follow.
    TaskHandle<ExportRunSummary> beginAutomaticRun()
    {
        manager().queueCoordinator().enqueue({job("a"), job("b"), job("c")});
        context.runId = QUuid::createUuid();
        context.source = ExportRunSource::autoSync;
        // The coroutine suspends inside and hands its continuation to the ledger, which resumes it
        // with the summary when the run finishes. The returned handle is how a test waits for that
        // result.
        TaskHandle<ExportRunSummary> handle = spawn([this] {
            return withCheckedContinuation<ExportRunSummary>(
                [this](Continuation<ExportRunSummary> continuation) {
                    test::ledgerOf(manager()).beginActiveRun(context, std::move(continuation));
                });
        });
        // Lets the spawned coroutine reach beginActiveRun before d and e are queued. Otherwise
        // they would come ahead of the run and be missing from its enqueuedCount, which covers 2
        // of the five jobs.
        test::settle();
        manager().queueCoordinator().enqueue({job("d"), job("e")});
        return handle;
    }

    // Kept so that a test can compare the summary's context with the one the run began with.
    ExportRunContext context;
};

// reason and stoppedBy are set independently: a cancel gives only a reason, a permission failure
// only stoppedBy, and stopping for an unavailable destination gives both.
struct AutomaticStopCase {
    const char* name;
    std::function<void(ExportManager&)> stop;
    ExportRunResult result;
    std::optional<ExportCancelReason> reason;
    std::optional<AutoSyncFailureCategory> stoppedBy;
    qint64 enqueued;
    qint64 completed;
};

class ExportManagerAutomaticStopTest : public ExportManagerAutomaticRunTest,
                                       public ::testing::WithParamInterface<AutomaticStopCase> {};

// Whatever the stop, the result must arrive once, both as the awaited summary and as the
// runCompleted signal, and no context or bookkeeping may remain. An automatic run must not put up
// a manual summary either.
TEST_P(ExportManagerAutomaticStopTest, EachStopEndsTheRunWithItsResultOnce)
{
    const AutomaticStopCase& c = GetParam();
    TaskHandle<ExportRunSummary> run = beginAutomaticRun();
    QSignalSpy completed(&manager(), &ExportManager::runCompleted);
    EXPECT_TRUE(manager().isAutoSyncRunActive());

    c.stop(manager());

    const ExportRunSummary summary = test::run(run.value());
    EXPECT_EQ(summary.context, context);
    EXPECT_EQ(summary.result, c.result);
    EXPECT_EQ(summary.cancelReason, c.reason);
    EXPECT_EQ(summary.stoppedBy, c.stoppedBy);
    EXPECT_EQ(summary.enqueuedCount, c.enqueued);
    EXPECT_EQ(summary.completedCount, c.completed);
    EXPECT_EQ(completed.count(), 1);
    EXPECT_EQ(manager().activeRunContext(), std::nullopt);
    EXPECT_EQ(test::ledgerOf(manager()).activeRunBookkeeping(), nullptr);
    EXPECT_EQ(manager().progressState().manualSummary(), std::nullopt);
}

// The first four stops report 0 and 0. stopRun keeps the counts: 2 for d and e, queued after the
// run began, and 1 for the job that is taken to have hit the failure.
INSTANTIATE_TEST_SUITE_P(Table, ExportManagerAutomaticStopTest,
    ::testing::Values(
        AutomaticStopCase{"DestinationChanged", [](ExportManager& m) { m.destinationDidChange(); },
            ExportRunResult::cancelled, ExportCancelReason::userCancelled, std::nullopt, 0, 0},
        AutomaticStopCase{"DestinationUnavailable", [](ExportManager& m) { m.destinationBecameUnavailable(); },
            ExportRunResult::interrupted, ExportCancelReason::destinationUnavailable, std::nullopt, 0, 0},
        AutomaticStopCase{"Superseded", [](ExportManager& m) { m.supersedeAutoRunForManualExport(); },
            ExportRunResult::superseded, ExportCancelReason::supersededByManualRun, std::nullopt, 0, 0},
        AutomaticStopCase{"AutoExportOff", [](ExportManager& m) { m.cancelAutomaticRun(); },
            ExportRunResult::cancelled, ExportCancelReason::userCancelled, std::nullopt, 0, 0},
        AutomaticStopCase{"Permission",
            [](ExportManager& m) { m.stopRun(AutoSyncFailureCategory::destinationPermission); },
            ExportRunResult::failed, std::nullopt, AutoSyncFailureCategory::destinationPermission, 2, 1},
        AutomaticStopCase{"Unreachable",
            [](ExportManager& m) { m.stopRun(AutoSyncFailureCategory::destinationUnavailable); },
            ExportRunResult::interrupted, ExportCancelReason::destinationUnavailable,
            AutoSyncFailureCategory::destinationUnavailable, 2, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// given is what finishActiveRun is told, result is what the summary must say after failures and
// the scan have been taken into account.
struct AutomaticResultCase {
    const char* name;
    ExportRunResult given;
    qint64 failedCount;
    bool incompleteScan;
    ExportRunResult result;
};

class ExportManagerAutomaticResultTest : public ExportManagerAutomaticRunTest,
                                         public ::testing::WithParamInterface<AutomaticResultCase> {};

// Failures and an incomplete scan each turn completed into failed on their own. A cancelled run
// stays cancelled even with 3 failures and an incomplete scan, since it never claimed success.
TEST_P(ExportManagerAutomaticResultTest, OnlyACompletedRunTurnsFailedByItsFailuresOrAnIncompleteScan)
{
    const AutomaticResultCase& c = GetParam();
    TaskHandle<ExportRunSummary> run = beginAutomaticRun();
    ExportRunLedger& ledger = test::ledgerOf(manager());
    const ExportFailureSignal failure(AutoSyncFailureCategory::unknown, u"POSIX:5"_qs, u"I/O error"_qs);
    // Each failure names the same asset and still adds to failedCount, so 3 calls give 3. The
    // manual summary differs: it counts failed jobs.
    for (qint64 count = 0; count < c.failedCount; ++count)
        ledger.countFailure(manager().queueCoordinator().generation(), u"a"_qs, test::timelinePlacement(),
                            ExportVariant::original, failure, Date(0));
    if (c.incompleteScan)
        ledger.markScanIncomplete();
    ledger.finishActiveRun(c.given);
    const ExportRunSummary summary = test::run(run.value());
    EXPECT_EQ(summary.result, c.result);
    EXPECT_EQ(summary.failedCount, c.failedCount);
    EXPECT_EQ(summary.enqueuedCount, 2);
}

INSTANTIATE_TEST_SUITE_P(Table, ExportManagerAutomaticResultTest,
    ::testing::Values(
        AutomaticResultCase{"Clean", ExportRunResult::completed, 0, false, ExportRunResult::completed},
        AutomaticResultCase{"WithFailures", ExportRunResult::completed, 2, false, ExportRunResult::failed},
        AutomaticResultCase{"IncompleteScan", ExportRunResult::completed, 0, true, ExportRunResult::failed},
        AutomaticResultCase{"CancelledStays", ExportRunResult::cancelled, 3, true, ExportRunResult::cancelled}),
    [](const auto& info) { return std::string(info.param.name); });

// A preparation that returns true reports an incomplete scan. With the queue emptied there is no
// job whose end could finish the run, so the end of the preparation must do it, or the wait for
// the summary would not return.
TEST_F(ExportManagerAutomaticRunTest, AnIncompleteScanWithNothingQueuedEndsTheRunAtOnce)
{
    TaskHandle<ExportRunSummary> run = beginAutomaticRun();
    manager().queueCoordinator().cancelAll();
    // The generation is read after cancelAll, so the preparation is current even if clearing the
    // queue has moved the number.
    test::ledgerOf(manager()).startPreparation(manager().queueCoordinator().generation(), []() -> Task<bool> { co_return true; });
    const ExportRunSummary summary = test::run(run.value());
    EXPECT_EQ(summary.result, ExportRunResult::failed);
    EXPECT_EQ(summary.cancelReason, std::nullopt);
}

// An incomplete scan does not hold back the jobs already queued: all five are exported, and the
// run still ends failed. completedCount reaches 5 because a, b and c count when they complete,
// although they were queued before the run began.
TEST_F(ExportManagerAutomaticRunTest, AnIncompleteScanWithJobsExportsThemAndEndsFailed)
{
    TaskHandle<ExportRunSummary> run = beginAutomaticRun();
    test::ledgerOf(manager()).startPreparation(manager().queueCoordinator().generation(), []() -> Task<bool> { co_return true; });
    const ExportRunSummary summary = test::run(run.value());
    EXPECT_EQ(jobs.exported, (QStringList{"a", "b", "c", "d", "e"}));
    EXPECT_EQ(summary.result, ExportRunResult::failed);
    EXPECT_EQ(summary.completedCount, 5);
}

} // namespace
} // namespace lv
