/*
 * Runs export jobs on a test library with injected failures and checks how each ending is
 * recorded, counted and reported. Failures are armed or hooks set first, then jobs run as a batch
 * through exportJobs() or singly through exportDirectly(), and the results are read from the
 * records, the run ledger and the manual summary. The later fixtures hold a final commit in flight
 * or change the state in the middle of a write, to see what a stopped job still leaves behind.
 */
#include "assetexportjobfixture.h"

#include "platform/async/mainthread.h"
#include "platform/photos/libraryerror.h"
#include "platform/photos/photolibraryauthorization.h"

#include <ostream>

namespace lv::test {
namespace {

class AssetExportOutcomeTest : public AssetExportJobFixture {
protected:
    QString addPhoto(Spec spec = {}) { return library.builder.add(spec); }
    const ExportRunLedger::ManualRunFeedback& feedback() { return *ledgerOf(manager()).manualRunFeedback(); }
    std::optional<QString> summaryMessage() const
    {
        const auto& summary = m_summaryOwner->progressState().manualSummary();
        return summary ? summary->failureMessage : std::nullopt;
    }

    void SetUp() override
    {
        AssetExportJobFixture::SetUp();
        // Kept as a pointer so that the const summaryMessage() can read the progress state. It is
        // taken once, so it holds for this manager and not for one brought up after
        // destroyManager().
        m_summaryOwner = &manager();
    }

private:
    ExportManager* m_summaryOwner = nullptr;
};

TEST_F(AssetExportOutcomeTest, OutOfSpaceOnTheFirstVersionStopsTheRunWithoutTryingTheOthers)
{
    const QString id = addPhoto({.edited = true, .livePhoto = true});
    // The failure is armed for one move. Later moves would succeed, so the single write counted
    // below shows that the run stopped, not that the other versions failed as well.
    fileSystem->setFailure(Operation::moveItemExclusively, Error::posix(ENOSPC, {}, destinationRoot), 1);
    beginManualRun();

    exportJobs({job(id, may2024(), ExportVersionSelection::editedWithOriginals, true)});

    EXPECT_EQ(writer->typedWrites.size(), 1);
    const QHash<QString, ExportRecord> reloaded = reloadedTimeline();
    const auto variants = reloaded.value(id).variants;
    EXPECT_EQ(variants.keys(), QList<ExportVariant>{ExportVariant::original});
    EXPECT_EQ(variants.value(ExportVariant::original).status, ExportStatus::failed);
    EXPECT_EQ(summaryMessage(), ExportRunLedger::stopMessage(AutoSyncFailureCategory::destinationNoSpace));
    EXPECT_EQ(manager().queueCount(), 0);
}

TEST_F(AssetExportOutcomeTest, CollisionsAreRecordedAndTheJobGoesOnCountingEachFailure)
{
    const QString id = addPhoto({.edited = true});
    fileSystem->setFailure(Operation::moveItemExclusively, Error::posix(EEXIST, {}, destinationRoot));
    beginManualRun();
    // Starts at -1 so that a signal that never came is told apart from a count of 0. The slot
    // samples the feedback while the run still has it; once the run is over there may be none to
    // read.
    qint64 failureSignals = -1;
    QObject::connect(&manager(), &ExportManager::isRunningChanged, [this, &failureSignals] {
        if (ledgerOf(manager()).manualRunFeedback())
            failureSignals = ledgerOf(manager()).manualRunFeedback()->failureSignals;
    });

    exportJobs({job(id, may2024(), ExportVersionSelection::editedWithOriginals)});

    // Signals count failed versions and the summary counts failed jobs: original and edited both
    // collide, giving 2 signals, but the one job gives failedCount 1.
    EXPECT_EQ(failureSignals, 2);
    EXPECT_EQ(writer->typedWrites.size(), 2) << "the collision of the first version does not stop the job";
    for (ExportVariant variant : {ExportVariant::original, ExportVariant::edited})
        EXPECT_EQ(recorded(id, variant).status, ExportStatus::failed) << qPrintable(toRawValue(variant));
    const auto& summary = manager().progressState().manualSummary();
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->completedCount, 1);
    EXPECT_EQ(summary->failedCount, 1) << "a job with two failures counts once";
}

TEST_F(AssetExportOutcomeTest, AMissingAssetIsRecordedAsAFailedOriginalAndTheRunGoesOn)
{
    const QString next = addPhoto();
    const QString gone = u"00000000-0000-0000-0000-000000000000/L0/001"_qs;
    beginManualRun();

    exportJobs({job(gone), job(next)});

    const QHash<QString, ExportRecord> reloaded = reloadedTimeline();
    const ExportRecord missing = reloaded.value(gone);
    // With no asset to read, the record has no month and no path, yet it still holds a failed
    // original with the reason.
    EXPECT_EQ(missing.year, 0);
    EXPECT_EQ(missing.month, 0);
    EXPECT_EQ(missing.relPath, QString());
    EXPECT_EQ(missing.variants.value(ExportVariant::original).status, ExportStatus::failed);
    EXPECT_EQ(missing.variants.value(ExportVariant::original).lastError, u"Asset not found"_qs);
    EXPECT_EQ(reloaded.value(next).variants.value(ExportVariant::original).status, ExportStatus::done);
    const auto& summary = manager().progressState().manualSummary();
    ASSERT_TRUE(summary);
    // A failed job also counts as completed: two jobs ran to their end, and one of them failed.
    EXPECT_EQ(summary->completedCount, 2);
    EXPECT_EQ(summary->failedCount, 1);
    EXPECT_TRUE(logged(u"Asset not found for id: "_qs + gone));
}

// Limited access still reads the library: an asset it does not show is missing, and the run goes on.
TEST_F(AssetExportOutcomeTest, UnderLimitedAccessAMissingAssetIsAnOrdinaryFailure)
{
    const QString next = addPhoto();
    const QString gone = u"00000000-0000-0000-0000-000000000000/L0/001"_qs;
    libraryService.status = AuthorizationStatus::limited;
    beginManualRun();

    exportJobs({job(gone), job(next)});

    EXPECT_EQ(recorded(gone, ExportVariant::original).lastError, u"Asset not found"_qs);
    EXPECT_EQ(recorded(next, ExportVariant::original).status, ExportStatus::done);
    ASSERT_TRUE(manager().progressState().manualSummary()) << "the run was stopped";
    EXPECT_EQ(manager().progressState().manualSummary()->failedCount, 1);
}

// The consent is asked once and kept; what withdraws access during a run is the
// library folder going away (an unplugged drive, a move).
TEST_F(AssetExportOutcomeTest, AccessWithdrawnBetweenJobsEndsTheRunFailedWithNothingRecorded)
{
    const QString first = addPhoto();
    const QString second = addPhoto();
    // The status is read while the folder is still there, so that hiding it later is a withdrawal
    // of access and not a library that could never be read.
    library.manager.refreshAuthorizationStatus();
    TaskHandle<ExportRunSummary> run = beginAutomaticRun();
    EXPECT_EQ(exportDirectly(job(first)), std::nullopt);
    ASSERT_EQ(recorded(first, ExportVariant::original).status, ExportStatus::done);

    library.hideLibraryFolder();
    EXPECT_EQ(exportDirectly(job(second)), std::nullopt);

    ASSERT_TRUE(run.isFinished());
    // The local variable run hides the fixture's helper of that name, hence the qualified call.
    const ExportRunSummary summary = test::run(run.value());
    EXPECT_EQ(summary.result, ExportRunResult::failed);
    EXPECT_EQ(summary.failures, QList<ExportRunFailureDetail>());
    EXPECT_TRUE(router->variantRecords(second, may2024()).isEmpty());
    EXPECT_FALSE(reloadedTimeline().contains(second));
}

// The library that cannot be read answers "no asset" for every job: that is not a deleted asset.
TEST_F(AssetExportOutcomeTest, AnAssetUnreadableBecauseAccessWasWithdrawnIsNotLoggedAsMissing)
{
    const QString id = addPhoto();
    library.manager.refreshAuthorizationStatus();
    beginManualRun();
    library.hideLibraryFolder();

    EXPECT_EQ(exportDirectly(job(id)), std::nullopt);

    EXPECT_FALSE(logged(u"Asset not found"_qs));
    EXPECT_TRUE(router->variantRecords(id, may2024()).isEmpty());
    EXPECT_EQ(ledgerOf(manager()).manualRunFeedback(), std::nullopt) << "the run was stopped";
}

TEST_F(AssetExportOutcomeTest, AnAccessErrorWhileStillAuthorizedIsAnOrdinaryFailure)
{
    const QString id = addPhoto();
    const QString next = addPhoto();
    bool thrown = false;
    // std::exchange returns the old flag, so the first write throws and later ones pass. The
    // library folder stays visible here, which is what makes the access error an ordinary failure
    // of one asset.
    writer->beforeWrite = [&thrown] {
        if (!std::exchange(thrown, true))
            throw LibraryError(LibraryErrorCode::accessUserDenied, u"Access denied"_qs);
    };
    beginManualRun();

    exportJobs({job(id), job(next)});

    const ExportVariantRecord failed = recorded(id, ExportVariant::original);
    EXPECT_EQ(failed.status, ExportStatus::failed);
    EXPECT_EQ(failed.lastError, u"Access denied"_qs);
    EXPECT_EQ(recorded(next, ExportVariant::original).status, ExportStatus::done);
    EXPECT_TRUE(logged(u"Variant original failed for id: "_qs + id));
}

TEST_F(AssetExportOutcomeTest, AnAutomaticRunRefusingEveryVersionSkipsTheJobWithoutTouchingTheDestination)
{
    const QString id = addPhoto({.edited = true});
    QList<ExportVariant> asked;
    manager().setAutoSyncEligibilityCheck(
        [&asked](const QString&, const ExportPlacement&, ExportVariant variant, Date) {
            // The order of the questions is kept too: the original is asked about before the
            // edited version, and both refusals are needed before the whole job counts as skipped.
            asked << variant;
            return false;
        });
    const TaskHandle<ExportRunSummary> run = beginAutomaticRun();

    EXPECT_EQ(exportDirectly(job(id, may2024(), ExportVersionSelection::editedWithOriginals)), std::nullopt);

    EXPECT_EQ(asked, (QList<ExportVariant>{ExportVariant::original, ExportVariant::edited}));
    ASSERT_TRUE(ledgerOf(manager()).activeRunBookkeeping());
    EXPECT_EQ(ledgerOf(manager()).activeRunBookkeeping()->skippedCount, 1);
    EXPECT_FALSE(QDir(folderOf(may2024())).exists()) << "no folder was resolved";
    EXPECT_TRUE(router->variantRecords(id, may2024()).isEmpty());
    // The skipped job leaves the automatic run open. Without the cancel, waiting for its summary
    // on the next line would have nothing to end it.
    manager().cancelAutomaticRun();
    test::run(run.value());
}

// Puts a SteppedIO under the manager, whose hooks can watch and hold the closures meant for the
// destination. That gives a test the moment at which a file commit is in flight.
class FinalCommitWaitTest : public AssetExportOutcomeTest {
protected:
    void SetUp() override
    {
        // Must come before the base SetUp, which brings up the manager; a manager already there
        // would not have been built with this I/O.
        io = steppedIO;
        AssetExportOutcomeTest::SetUp();
    }
    // A job on its way out must not bring a new manager up through the hooks.
    void TearDown() override
    {
        steppedIO->beforeRun = nullptr;
        steppedIO->holdWhile = nullptr;
        AssetExportOutcomeTest::TearDown();
    }

    const std::shared_ptr<SteppedIO> steppedIO = std::make_shared<SteppedIO>();
    int waits = 0;
    bool stopped = false;
    // A handle of its own to the commit, so that the outcome can still be awaited after the
    // manager is destroyed.
    std::optional<TaskHandle<CommitOutcome>> commitInFlight;
};

TEST_F(FinalCommitWaitTest, TheNextRunsJobWaitsForAFileCommitStillInFlight)
{
    const QString first = addPhoto();
    const QString second = addPhoto();
    // The observer reports that a job has come to wait for an earlier final commit. It also
    // releases the hold below, as soon as waits leaves 0.
    privateOf(manager()).setFinalCommitWaitObserver([this] { ++waits; });
    // The stopped commit stays in flight until the next run's job has come to wait for it.
    steppedIO->holdWhile = [this] { return stopped && waits == 0; };
    // Lets closures pass until a final commit exists, then stops the run once. The flag is set
    // before the cancel, so a closure that follows finds it and returns at the top.
    steppedIO->beforeRun = [this, second] {
        if (stopped || !privateOf(manager()).variantExporter()->finalCommitTask())
            return;
        stopped = true;
        ledgerOf(manager()).cancelCurrentExportAndClearQueue();
        // Posted, so that the next run starts after this hook has returned. The generation is read
        // inside the posted closure because the cancel has moved it on; a value taken earlier
        // would belong to the stopped run.
        postToMainThread([this, second] {
            ledgerOf(manager()).startPreparation(manager().queueCoordinator().generation(), [this, second]() -> Task<bool> {
                manager().queueCoordinator().enqueue({job(second)});
                co_return false;
            });
        });
    };

    exportJobs({job(first)});
    const auto nextJobEnded = [this, second] {
        return recorded(second, ExportVariant::original).status == ExportStatus::done && !manager().hasExportWork();
    };
    ASSERT_TRUE(detail::spinUntil(nextJobEnded, QDeadlineTimer(lv::test::defaultRunDeadline)));
    settle();

    EXPECT_TRUE(stopped);
    EXPECT_GE(waits, 1);
    // Two files, one for each run: the stopped commit kept its file, and the next job did not take
    // its name.
    EXPECT_EQ(entries(folderOf(may2024())).size(), 2);
    EXPECT_EQ(recorded(first, ExportVariant::original).status, ExportStatus::done) << "the stopped commit ended";
}

TEST_F(FinalCommitWaitTest, AFileCommitInFlightWhenTheManagerGoesStillEndsWithItsRecord)
{
    const QString id = addPhoto();
    steppedIO->beforeRun = [this] {
        // This test must come first. Once the handle is held the manager may be gone, and calling
        // manager() again would bring up a new one.
        if (commitInFlight)
            return;
        commitInFlight = privateOf(manager()).variantExporter()->finalCommitTask();
        // Destroying the manager is posted because this hook runs inside work the manager has
        // started.
        if (commitInFlight)
            postToMainThread([this] { destroyManager(); });
    };
    ExportManager& exporter = manager();
    ledgerOf(exporter).startPreparation(exporter.queueCoordinator().generation(), [this, &exporter, id]() -> Task<bool> {
        exporter.queueCoordinator().enqueue({job(id)});
        co_return false;
    });

    ASSERT_TRUE(detail::spinUntil([this] { return commitInFlight && commitInFlight->isFinished(); },
                                  QDeadlineTimer(lv::test::defaultRunDeadline)));
    settle();
    // What the orphaned job still has queued for the destination.
    run(steppedIO->run([] {}));
    settle();

    EXPECT_EQ(run(commitInFlight->value()).kind, CommitOutcome::Kind::committed);
    EXPECT_EQ(recorded(id, ExportVariant::original).status, ExportStatus::done);
    EXPECT_EQ(entries(folderOf(may2024())).size(), 1);
}

// One way to cancel a job during its write: generationMoves picks between advancing the queue's
// generation and choosing another folder, and left is the status expected afterwards.
struct InFlightCancelCase {
    const char* name;
    bool generationMoves;
    ExportStatus left;
};

// GoogleTest prints a parameter through this operator, so a failing case shows its name instead of
// raw bytes.
std::ostream& operator<<(std::ostream& out, const InFlightCancelCase& entry) { return out << entry.name; }

class InFlightCancelTest : public AssetExportOutcomeTest, public ::testing::WithParamInterface<InFlightCancelCase> {};

TEST_P(InFlightCancelTest, ACancelledJobPutsItsRecordInProgressBackOnlyWhileItsGenerationIsCurrent)
{
    const InFlightCancelCase& entry = GetParam();
    const QString id = addPhoto();
    manager();
    writer->beforeWrite = [this, &entry] {
        if (entry.generationMoves)
            manager().queueCoordinator().advanceGeneration();
        else
            spawn([this] { return destination().selectFolder(otherRoot); });
    };

    EXPECT_EQ(exportDirectly(job(id)), std::nullopt);

    EXPECT_TRUE(logged(u"Export cancelled for id: "_qs + id));
    const auto variants = router->variantRecords(id, may2024());
    // With the generation moved, the job may no longer write, so its record stays in progress.
    // With another folder chosen the generation is still current and the record is put back; the
    // test asks just that it is no longer in progress, not that it is pending.
    if (entry.left == ExportStatus::inProgress)
        EXPECT_EQ(variants.value(ExportVariant::original).status, ExportStatus::inProgress);
    else
        EXPECT_NE(variants.value(ExportVariant::original).status, ExportStatus::inProgress);
}

INSTANTIATE_TEST_SUITE_P(, InFlightCancelTest,
                         ::testing::Values(InFlightCancelCase{"AnotherFolderChosen", false, ExportStatus::pending},
                                           InFlightCancelCase{"RunStopped", true, ExportStatus::inProgress}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace lv::test
