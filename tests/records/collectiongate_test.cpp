/*
 * Tests when the collection store lets a change in, and what becomes of cancellation cleanups that
 * arrive while it cannot. A change may be applied in memory, reach the log, do both or do neither,
 * depending on the state of the store. A running checkpoint holds changes back, so a cleanup asked
 * for meanwhile is counted, waits, and then runs against the history it was meant for. The
 * remaining tests follow the counts, the log lines and the flushed state through ordinary changes.
 */
#include "collectionrecordstorefixture.h"

namespace lv::test {
namespace {

const ExportPlacement kAlbum = CollectionRecordStoreTest::albumPlacement(u"a"_qs);

class CollectionGateTest : public CollectionRecordStoreTest {
protected:
    // Ready on A with the album and one asset exporting its edit.
    void exportingOnA()
    {
        configureCollections(u"A"_qs);
        storePlacement(kAlbum);
        // P1 has a done original from doneBody() plus an edit in progress. Clearing the edit must
        // therefore leave exactly the original.
        Body body = doneBody(u"P1.HEIC"_qs);
        body.variants.insert(u"edited"_qs, variantRecord(u"P1.JPG"_qs, ExportStatus::inProgress));
        storeRecord(kAlbum, u"P1"_qs, body);
        run(collections->flushRecords());
    }
    QStringList variantsOfP1() const
    {
        return collections->storedRecordBodies().value(kAlbum.id).value(u"P1"_qs).variants.keys();
    }
    TaskHandle<void> holdAdmission()
    {
        // The forced checkpoint keeps admission closed while it runs, so a cleanup requested next
        // has to wait. An invalid handle would mean that no checkpoint started and that the test
        // proves nothing about waiting.
        const TaskHandle<void> checkpoint = collections->checkpointIfNeeded(true);
        EXPECT_TRUE(checkpoint.isValid());
        return checkpoint;
    }
};

enum class StoreState { ready, unsaved, unreadable, corrupt, unconfigured, pending };

// The two flags are separate because memory and file can differ: after a write failure a change is
// still applied but does not reach the log. Where applied is false, appended is false too.
struct GateCase {
    const char* name;
    StoreState setup;
    bool applied;
    bool appended;
};

class CollectionGateByStateTest : public CollectionGateTest, public ::testing::WithParamInterface<GateCase> {
protected:
    void arrange(StoreState setup)
    {
        switch (setup) {
        case StoreState::ready:
            configureCollections(u"A"_qs);
            break;
        case StoreState::unsaved:
            configureCollections(u"A"_qs);
            // Makes the append of the "earlier" placement fail, which leaves it as an unsaved
            // change.
            logIO->appendErrno = EIO;
            storePlacement(albumPlacement(u"earlier"_qs));
            // The flush is expected to throw because of the failed append. Only the unsaved state
            // it leaves behind matters here.
            try {
                run(collections->flushRecords());
            } catch (const Error&) {
            }
            settle();
            // Writing works again from here on, so the tested change stays out of the log because
            // of the store's state and not because of the disk.
            logIO->appendErrno = 0;
            ASSERT_TRUE(collections->hasUnsavedChanges());
            break;
        case StoreState::unreadable:
            // Set before configure(), since the error has to hit the load.
            logIO->readErrno.insert(collectionLogPath(u"A"_qs), EIO);
            configureCollections(u"A"_qs);
            break;
        case StoreState::corrupt:
            // Parses as JSON but is no usable snapshot, so the load must reject it by its content.
            write(collectionSnapshotPath(u"A"_qs), "{}");
            configureCollections(u"A"_qs);
            break;
        case StoreState::unconfigured:
            break;
        case StoreState::pending:
            // Appends not yet flushed keep configure from switching at once.
            configureCollections(u"A"_qs);
            storePlacement(albumPlacement(u"earlier"_qs));
            collections->configure(u"B"_qs);
            ASSERT_TRUE(collections->configurationPending());
            break;
        }
    }
};

TEST_P(CollectionGateByStateTest, AdmitsByState)
{
    const GateCase& c = GetParam();
    arrange(c.setup);
    // Taken after arrange(), so changes made by the setup do not count. The revision must rise by
    // exactly 1 for an applied change and stay put for a refused one.
    const quint64 revision = collections->reconciliationRevision();
    storePlacement(kAlbum);
    EXPECT_EQ(collections->storedPlacements().contains(kAlbum.id), c.applied);
    EXPECT_EQ(collections->reconciliationRevision(), revision + (c.applied ? 1 : 0));
    // In the pending case this lets the switch to B finish, so a change that was wrongly kept
    // would have had its chance to be written.
    run(collections->waitUntilSettled());
    if (collections->state() == RecordStoreState::ready)
        run(collections->recordFile()->flush());
    settle();
    // Looks at A's log even where the store has moved on to B.
    EXPECT_EQ(contents(collectionLogPath(u"A"_qs)).contains(kAlbum.id.toUtf8()), c.appended);
}

// The names become part of the test names, for which GoogleTest takes only letters, digits and
// underscores, and they must be unique.
INSTANTIATE_TEST_SUITE_P(States, CollectionGateByStateTest,
                         ::testing::Values(GateCase{"Ready", StoreState::ready, true, true},
                                           GateCase{"UnsavedAfterAWriteFailure", StoreState::unsaved, true, false},
                                           GateCase{"UnreadableHistory", StoreState::unreadable, false, false},
                                           GateCase{"CorruptHistory", StoreState::corrupt, false, false},
                                           GateCase{"Unconfigured", StoreState::unconfigured, false, false},
                                           GateCase{"ConfigurationPending", StoreState::pending, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A cancellation while the switch waits is still recorded in the history being left.
TEST_F(CollectionGateTest, CleanupDuringAPendingSwitchWritesTheDestinationBeingLeft)
{
    exportingOnA();
    // Keeps the cleanup waiting, so it is still open when the switch to B is requested.
    holdAdmission();
    collections->clearInProgressVariant(u"P1"_qs, kAlbum, ExportVariant::edited);
    collections->configure(u"B"_qs);
    ASSERT_TRUE(collections->configurationPending());
    EXPECT_TRUE(collections->visibleRecordBodies().isEmpty());
    run(collections->waitUntilSettled());
    settle();

    EXPECT_EQ(collections->configuredDestinationId(), u"B"_qs);
    EXPECT_EQ(collections->cancellationCleanupCount(), 0);
    // The edit is gone from A's files although the store is on B by now, so the cleanup was
    // written before A was let go.
    EXPECT_EQ(reloadedCollections(u"A"_qs).records.value(kAlbum.id).value(u"P1"_qs).variants.keys(),
              QStringList{u"original"_qs});
}

TEST_F(CollectionGateTest, CleanupRacingACheckpointRunsAfterIt)
{
    exportingOnA();
    const TaskHandle<void> checkpoint = holdAdmission();
    collections->clearInProgressVariant(u"P1"_qs, kAlbum, ExportVariant::edited);
    EXPECT_EQ(collections->cancellationCleanupCount(), 1);
    // Still original and edited: the request is only queued while the checkpoint runs.
    EXPECT_EQ(variantsOfP1().size(), 2);
    run(collections->awaitCancellationCleanups());
    // The cleanup waits for admission, so by the time it is done the checkpoint must be finished
    // too.
    EXPECT_TRUE(checkpoint.isFinished());
    EXPECT_EQ(variantsOfP1(), QStringList{u"original"_qs});
    run(collections->flushRecords());
    EXPECT_EQ(reloadedCollections(u"A"_qs).records.value(kAlbum.id).value(u"P1"_qs).variants.keys(),
              QStringList{u"original"_qs});
}

TEST_F(CollectionGateTest, CleanupLeavesAVariantThatMovedOn)
{
    exportingOnA();
    holdAdmission();
    collections->clearInProgressVariant(u"P1"_qs, kAlbum, ExportVariant::edited);
    run(collections->mutationAdmission().waitUntilOpen(false));
    admitted([&] { collections->markVariantExported(u"P1.JPG"_qs, {kAlbum, u"P1"_qs, ExportVariant::edited, {}, false}); });
    run(collections->awaitCancellationCleanups());
    // Whichever change gets in first, the edit must end as done. A cleanup that comes second has
    // to see that the variant is no longer in progress and leave it alone.
    EXPECT_EQ(collections->storedRecordBodies().value(kAlbum.id).value(u"P1"_qs).variants.value(u"edited"_qs).status,
              ExportStatus::done);
}

TEST_F(CollectionGateTest, VariantMutationsKeepCountsAndLines)
{
    exportingOnA();
    const int lines = logLines(collectionLogPath(u"A"_qs));
    admitted([&] {
        collections->clearInProgressVariant(u"P1"_qs, kAlbum, ExportVariant::edited);
        collections->markVariantInProgress(u"P2"_qs, kAlbum, ExportVariant::original, u"P2.HEIC"_qs, u"videos"_qs);
    });
    // The first number counts assets with a record, the second those that are done: P1 and P2 have
    // records, only P1 is done.
    EXPECT_EQ(collections->placementCounts().value(kAlbum.id), (PlacementCounts{2, 1}));
    admitted([&] { collections->removeVariantRecord(u"P2"_qs, kAlbum, ExportVariant::original); });
    // Removing P2's only variant takes the whole asset out of the count.
    EXPECT_EQ(collections->placementCounts().value(kAlbum.id), (PlacementCounts{1, 1}));

    // A done variant started again keeps its date until it completes.
    admitted([&] { collections->markVariantInProgress(u"P1"_qs, kAlbum, ExportVariant::original, u"P1 2.HEIC"_qs, {}); });
    const ExportVariantRecord restarted =
        collections->storedRecordBodies().value(kAlbum.id).value(u"P1"_qs).variants.value(u"original"_qs);
    EXPECT_EQ(restarted.status, ExportStatus::inProgress);
    EXPECT_EQ(restarted.exportDate, Date(700000000));
    EXPECT_EQ(restarted.filename, u"P1 2.HEIC"_qs);
    // P1 keeps its record but stops counting as done while its original is exported again, so 1
    // and 1 becomes 1 and 0.
    EXPECT_EQ(collections->placementCounts().value(kAlbum.id), (PlacementCounts{1, 0}));

    // A placement not stored takes no records; a timeline placement is refused.
    const ExportPlacement unknown = albumPlacement(u"unknown"_qs);
    const ExportPlacement month{ExportPlacement::Kind::timeline, u"timeline:2024-05"_qs, {}, {}, u"2024/05/"_qs, {}};
    admitted([&] {
        collections->markVariantInProgress(u"P3"_qs, unknown, ExportVariant::original, u"P3.HEIC"_qs, {});
        collections->markVariantInProgress(u"P3"_qs, month, ExportVariant::original, u"P3.HEIC"_qs, {});
    });
    EXPECT_FALSE(collections->storedRecordBodies().contains(unknown.id));
    EXPECT_FALSE(collections->storedRecordBodies().contains(month.id));
    EXPECT_EQ(messagesStartingWith(u"CollectionExportRecordStore received a .timeline placement timeline:2024-05"_qs), 1);
    run(collections->flushRecords());
    // Six changes were made and the timeline one was refused, which leaves five lines. The record
    // for the unknown placement is among them, although it changes nothing in memory.
    EXPECT_EQ(logLines(collectionLogPath(u"A"_qs)), lines + 5);
}

TEST_F(CollectionGateTest, ReadyAndFlushedOnlyOnceEveryAppendIsOnDisk)
{
    EXPECT_FALSE(collections->isReadyAndFlushed());
    exportingOnA();
    EXPECT_TRUE(collections->isReadyAndFlushed());
    storeRecord(kAlbum, u"P2"_qs, doneBody(u"P2.HEIC"_qs));
    // The record is already in memory here, but its append is still outstanding.
    EXPECT_FALSE(collections->isReadyAndFlushed());
    run(collections->flushRecords());
    EXPECT_TRUE(collections->isReadyAndFlushed());

    logIO->appendErrno = EIO;
    storeRecord(kAlbum, u"P3"_qs, doneBody(u"P3.HEIC"_qs));
    EXPECT_THROW(run(collections->flushRecords()), Error);
    settle();
    // A failed append must not pass for a finished one, even when nothing is running any more.
    EXPECT_FALSE(collections->isReadyAndFlushed());
}

} // namespace
} // namespace lv::test
