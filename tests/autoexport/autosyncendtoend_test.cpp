/*
 * Runs Auto Export from a library change or a due date through to files in the destination folder,
 * on a clock the tests move by hand. Events, library changes and elapsed time lead the manager to
 * schedule a run; the run writes files and history records and leaves a summary, a retry state and
 * a dirty state on disk. The tests compare what is stored with what the manager holds in memory.
 * Much of this arrives asynchronously, so they wait or settle before they check.
 */
#include "autosyncendtoendfixture.h"

namespace lv::test {
namespace {

const QString kTimeline = u"timeline"_qs;

// Which files of one month folder carry the stem.
QStringList filesOf(const FileTree& tree, const QString& monthFolder, const QString& stem)
{
    // Both filters match any part of the path, so a second copy with a suffix such as "Fresh (1)"
    // would be counted too.
    return namesIn(tree).filter(monthFolder + u'/').filter(stem);
}

TEST_F(AutoSyncEndToEndTest, APhotoAddedToTheLibraryIsExportedAfterTheCatchUpAndThirtySeconds)
{
    exportAtLaunch();
    const ExportRunSummary launch = *autoSync->lastRunSummary();
    EXPECT_EQ(launch.completedCount, 5);

    const QString fresh = addAsset({.creationDate = march(20), .stem = u"Fresh"_qs});
    ASSERT_TRUE(waitFor([this] {
        return stateKind() == AutoSyncState::Kind::scheduled && autoSync->state().reason == AutoSyncReason::photosChanged;
    }));
    EXPECT_EQ(autoSync->state().fireAt.secondsSince(clock->now()), 30.0);
    // The pending asset is on disk before the run.
    const AutoSyncDirtyState pending = FileBackedAutoSyncDirtyStateStore(autoSyncBase, metadataIO).load(destinationId());
    // Read through a store of its own, so the id must really be in the file and not just in the
    // manager's memory.
    EXPECT_TRUE(pending.state(AutoExportLibraryScope::timeline).pendingAssetIds.contains(fresh));

    // The run is due at 30 s: after 29.9 nothing may be written yet, and the last 0.1 must start
    // it.
    advance(29.9);
    EXPECT_TRUE(filesOf(destinationFiles(), u"2024/03"_qs, u"Fresh"_qs).isEmpty());
    advance(0.1);
    waitUntilAutoExportRests();
    EXPECT_EQ(filesOf(destinationFiles(), u"2024/03"_qs, u"Fresh"_qs).size(), 1);
    EXPECT_EQ(recorded(fresh, ExportVariant::original, marchPlacement()).status, ExportStatus::done);
    EXPECT_TRUE(FileBackedAutoSyncDirtyStateStore(autoSyncBase, metadataIO).load(destinationId()).isClean());
    const std::optional<ExportRunSummary> saved
        = FileBackedAutoSyncRunSummaryStore(autoSyncBase, metadataIO).load(destinationId());
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->result, ExportRunResult::completed);
    EXPECT_EQ(saved->completedCount, 1);
    EXPECT_EQ(saved->context.reason, AutoSyncReason::photosChanged);
    EXPECT_EQ(saved, autoSync->lastRunSummary());
}

TEST_F(AutoSyncEndToEndTest, ACloudPhotoThatFailedOfflineIsRetriedAtItsDateOnceOnlineAndPrunedAfterwards)
{
    const QString cloudy = failACloudPhotoAtLaunch();
    const ExportRunSummary launch = *autoSync->lastRunSummary();
    ASSERT_EQ(launch.failures.size(), 1);
    const ExportRunFailureDetail failure = launch.failures.first();
    EXPECT_EQ(failure.assetId, cloudy);
    EXPECT_EQ(failure.category, AutoSyncFailureCategory::iCloudTransient);
    // An entry is found by scope, asset and variant together, so the variant has to be the one
    // that failed.
    const RetryEntry* found = autoSync->currentRetryState().find({kTimeline, cloudy, toRawValue(failure.variant)});
    ASSERT_TRUE(found);
    // Copied because the retry state it points into changes during the runs below.
    const RetryEntry entry = *found;
    EXPECT_EQ(entry.attemptCount, 1);
    ASSERT_TRUE(entry.nextEligibleAt);
    EXPECT_EQ(entry.nextEligibleAt->secondsSince(failure.failedAt), 30.0);
    EXPECT_EQ(storedRetryState(), autoSync->currentRetryState());

    // The gate the export manager asks refuses it until its date.
    const Date due = *entry.nextEligibleAt;
    // The date itself already counts: with a delay of 30 s the refusal still holds at 29 and has
    // ended at 30.
    EXPECT_FALSE(autoSync->isEligibleForAutoExport(cloudy, failure.placement, failure.variant, due.addingSeconds(-1)));
    EXPECT_TRUE(autoSync->isEligibleForAutoExport(cloudy, failure.placement, failure.variant, due));
    const qsizetype writesBefore = writer->typedWrites.size();

    // Downloads work from here on, so if the next run writes nothing, that is due to the date and
    // not to the network.
    resources->setSimulatedDownloadFails(false);
    // A run asked for before then passes it over.
    autoSync->dispatch(AutoSyncEvent::RunNowRequested{});
    advance(0);
    waitUntilAutoExportRests();
    // Shows that the run took place; without this, an unchanged write count could mean that there
    // was no run at all.
    EXPECT_EQ(autoSync->lastRunSummary()->context.reason, AutoSyncReason::userExportNow);
    EXPECT_EQ(writer->typedWrites.size(), writesBefore);
    // Stops half a second short of the date, then goes exactly to it: if 30 s remain, the steps
    // are 29.5 and 0.5.
    advance(due.secondsSince(clock->now()) - 0.5);
    EXPECT_EQ(writer->typedWrites.size(), writesBefore);
    advance(0.5);
    waitUntilAutoExportRests();
    EXPECT_EQ(filesOf(destinationFiles(), u"2024/03"_qs, u"Cloudy"_qs).size(), 1);
    EXPECT_EQ(writer->typedWrites.size(), writesBefore + 1);
    EXPECT_EQ(autoSync->lastRunSummary()->context.reason, AutoSyncReason::retryBackoff);
    EXPECT_EQ(autoSync->lastRunSummary()->result, ExportRunResult::completed);
    // The entry may go only some time after the run has come to rest, hence the wait.
    ASSERT_TRUE(waitFor([this] { return autoSync->currentRetryState().isEmpty(); }));
    EXPECT_EQ(storedRetryState(), AutoSyncRetryState::empty());
}

TEST_F(AutoSyncEndToEndTest, AFolderSwappedMidRunEndsItInterruptedAndNoRunStartsUntilTheFolderIsBack)
{
    attach();
    const QString unplugged = root.filePath(u"unplugged"_qs);
    // Swaps the folder in the middle of the run, once two writes are recorded. The path exists
    // again at once but leads to a different, empty folder, so checking that the path exists would
    // not reveal the change.
    writer->beforeWrite = [this, &unplugged] {
        if (writer->typedWrites.size() != 2)
            return;
        ASSERT_TRUE(QDir().rename(destinationRoot, unplugged));
        ASSERT_TRUE(QDir().mkpath(destinationRoot));
    };
    fireScheduledRun(AutoSyncReason::appLaunch);
    ASSERT_TRUE(waitFor([this] { return autoSync->lastRunSummary() && !manager().isRunning(); }));
    // The hook refers to a local variable and must not rename folders again during the later run.
    writer->beforeWrite = nullptr;
    const ExportRunSummary stopped = *autoSync->lastRunSummary();
    EXPECT_EQ(stopped.result, ExportRunResult::interrupted);
    EXPECT_EQ(stopped.stoppedBy, AutoSyncFailureCategory::destinationUnavailable);
    // The check after the failed write finds another folder at the path.
    ASSERT_TRUE(waitFor([this] { return !destination().isAvailable(); }));
    EXPECT_EQ(stateKind(), AutoSyncState::Kind::blocked);

    // The library changes and hours pass: nothing is written anywhere.
    const qsizetype writes = writer->typedWrites.size();
    addAsset({.creationDate = march(22), .stem = u"Later"_qs});
    // The log line shows that the insertion was noticed; without this wait, the quiet below could
    // just mean that the change had not arrived.
    ASSERT_TRUE(waitFor([] { return logged(u"insertedAssets=1"_qs); }));
    advance(7200);
    EXPECT_EQ(writer->typedWrites.size(), writes);
    EXPECT_FALSE(manager().isRunning());
    EXPECT_EQ(stateKind(), AutoSyncState::Kind::blocked);
    // The files written before the swap moved away with their folder, so the one now at the path
    // must have stayed empty.
    EXPECT_TRUE(destinationFiles().empty()) << qPrintable(namesIn(destinationFiles()).join(u' '));

    // The folder comes back and is checked again: the rest goes there.
    ASSERT_TRUE(QDir(destinationRoot).removeRecursively());
    // The new folder is removed first to leave the path free for the original.
    ASSERT_TRUE(QDir().rename(unplugged, destinationRoot));
    destination().validate(destinationRoot, destination().validatedRootIdentity(), {});
    // The replaced folder took the identity away: it is chosen again.
    fireScheduledRun(AutoSyncReason::destinationSelected);
    waitUntilAutoExportRests();
    EXPECT_EQ(autoSync->lastRunSummary()->result, ExportRunResult::completed);
    const QStringList march = namesIn(destinationFiles()).filter(u"2024/03/"_qs);
    // These are Later and four others. With no "(1)" in a name, the photos exported before the
    // swap were not written a second time beside their first copies.
    EXPECT_EQ(march.size(), 5) << qPrintable(march.join(u' '));
    EXPECT_EQ(filesOf(destinationFiles(), u"2024/03"_qs, u"Later"_qs).size(), 1);
    EXPECT_TRUE(march.filter(u" (1)"_qs).isEmpty()) << qPrintable(march.join(u' '));
}

TEST_F(AutoSyncEndToEndTest, ANewManagerOverTheSameFolderReloadsTheThreeFiles)
{
    failACloudPhotoAtLaunch();
    const QString fresh = addAsset({.creationDate = march(20), .stem = u"Fresh"_qs});
    ASSERT_TRUE(waitFor([this] { return stateKind() == AutoSyncState::Kind::scheduled; }));
    const std::optional<ExportRunSummary> summary = autoSync->lastRunSummary();
    const AutoSyncRetryState retries = autoSync->currentRetryState();
    const AutoSyncDirtyState dirty = autoSync->reducerState().dirtyStateByDestination.value(destinationId());
    ASSERT_TRUE(summary);
    // Both states must hold something, or the comparisons below would also pass for a manager that
    // loaded nothing.
    ASSERT_FALSE(retries.isEmpty());
    ASSERT_TRUE(dirty.state(AutoExportLibraryScope::timeline).pendingAssetIds.contains(fresh));

    // The assignment destroys the old manager before the new one is attached, so the two do not
    // work on the same files side by side.
    autoSync = std::make_unique<AutoSyncManager>();
    autoSync->attach(environment());
    settle();
    EXPECT_EQ(autoSync->lastRunSummary(), summary);
    EXPECT_EQ(autoSync->currentRetryState(), retries);
    EXPECT_EQ(autoSync->reducerState().dirtyStateByDestination.value(destinationId()), dirty);
}

// The history says a failed version is now done, behind Auto Export's back.
void recordDone(ExportRecordStore& timeline, const QString& assetId)
{
    // Goes straight into the history without a run, so no such file need exist in the folder. The
    // mutation is admitted between enter and leave, which must stay paired.
    ExportRecord record{assetId, 2024, 3, u"2024/03/"_qs, {}};
    record.variants.insert(ExportVariant::original,
                           ExportVariantRecord{u"Cloudy.JPG"_qs, ExportStatus::done, Date(7e8), {}, {}, {}});
    timeline.mutationAdmission().enter();
    timeline.admitMutation(ExportRecordMutation::upsert(record));
    timeline.mutationAdmission().leave();
}

struct UnsettledHistory {
    const char* name;
    // Leaves the timeline history holding the done version, not yet to be trusted.
    void (*unsettle)(ExportRecordStore& timeline, const QString& assetId);
};

class AutoSyncPruneTest : public AutoSyncEndToEndTest, public ::testing::WithParamInterface<UnsettledHistory> {};

TEST_P(AutoSyncPruneTest, ATimelineEntryIsKeptUntilTheHistoryIsLoadedAndSaved)
{
    const QString cloudy = failACloudPhotoAtLaunch();
    const AutoSyncRetryState failed = autoSync->currentRetryState();
    ASSERT_TRUE(std::ranges::any_of(failed.items(), [&](const auto& item) {
        return item.key.scope == kTimeline && item.key.assetId == cloudy;
    }));
    // A manual run's end is what asks for pruning outside automatic runs.
    const auto manualRunEnds = [this] {
        // The manager has to see the active state first: the step from active to idle is what
        // makes this the end of a manual run.
        ExportRunState manual;
        manual.isManualActive = true;
        autoSync->dispatch(AutoSyncEvent::ExportRunStateChanged{manual});
        autoSync->dispatch(AutoSyncEvent::ExportRunStateChanged{ExportRunState::idle()});
    };

    GetParam().unsettle(*store, cloudy);
    manualRunEnds();
    // The history already says done, but that is not yet saved, or not yet loaded again. An entry
    // dropped now would leave nothing to retry from if the record were lost.
    EXPECT_EQ(autoSync->currentRetryState(), failed);
    EXPECT_EQ(storedRetryState(), failed);

    settleStore();
    run(store->flushRecords());
    settle();
    // The same event as before now drops the entry, as the history is loaded and saved.
    manualRunEnds();
    EXPECT_TRUE(autoSync->currentRetryState().isEmpty());
    EXPECT_EQ(storedRetryState(), AutoSyncRetryState::empty());
}

INSTANTIATE_TEST_SUITE_P(, AutoSyncPruneTest,
                         ::testing::Values(UnsettledHistory{"UnsavedWrite", &recordDone},
                                           UnsettledHistory{"Loading",
                                                            [](ExportRecordStore& timeline, const QString& assetId) {
                                                                recordDone(timeline, assetId);
                                                                run(timeline.flushRecords());
                                                                // Read before the store is left without a
                                                                // destination, since the same id has to be given
                                                                // back to it.
                                                                const std::optional<QString> id
                                                                    = timeline.configuredDestinationId();
                                                                // The record is already on disk. Taking the
                                                                // destination away and giving it back makes the
                                                                // store load its history again, and the test goes on
                                                                // without waiting for that.
                                                                timeline.configure(std::nullopt);
                                                                timeline.configure(id);
                                                            }}),
                         [](const auto& info) { return std::string(info.param.name); });
} // namespace
} // namespace lv::test
