/*
 * Follows one variant's final commit from its opening to its completion while the store's
 * destination changes, reloads or fails in between. Opening takes a context from the ready store
 * and builds two actions from it; completing hands both back with the committed file name. The
 * commit must reach the history it was opened for, either through the live store or through the
 * retained context. Most checks therefore reload a destination's files instead of asking the
 * store, which may have moved on.
 */
#include "collectionrecordstorefixture.h"

namespace lv::test {
namespace {

const ExportPlacement kAlbum = CollectionRecordStoreTest::albumPlacement(u"a"_qs);
// Has no subfolder and no backed-up original. It copies kAlbum, so it must stay below it:
// constants of one file are initialised in the order of their definition.
const CollectionExportRecordStore::CommittedVariant kCommitted{kAlbum, u"P1"_qs, ExportVariant::original,
                                                               std::nullopt, false};

// One variant's final commit as the pipeline runs it: opened while the store
// is ready, completed with the committed name after something happened.
class CollectionFinalCommitTest : public CollectionRecordStoreTest {
protected:
    void open(const Store::CommittedVariant& committed = kCommitted)
    {
        // The context comes first because the actions are built on it. Both stay in members so
        // that a test can switch or break the store before it calls complete().
        context = collections->openFinalCommit();
        actions = collections->finalCommitActions(committed, context);
    }
    void complete(const std::optional<QString>& name = u"IMG_0001.HEIC"_qs)
    {
        run(collections->completeFinalCommit(name, context, actions.first, actions.second));
        settle();
    }
    // The committed variant as the files of the destination hold it, with the placement.
    Store::Snapshot expectRecordedOnDisk(const QString& destinationId)
    {
        // Reads the files and not the live store, so it also works for a destination that was
        // left. It expects the default name of complete() and the clock's present time, so the
        // clock must not move between commit and check.
        const Store::Snapshot history = reloadedCollections(destinationId);
        EXPECT_TRUE(history.placements.contains(kAlbum.id));
        const ExportVariantRecord recorded =
            history.records.value(kAlbum.id).value(u"P1"_qs).variants.value(u"original"_qs);
        EXPECT_EQ(recorded.filename, u"IMG_0001.HEIC"_qs);
        EXPECT_EQ(recorded.status, ExportStatus::done);
        EXPECT_EQ(recorded.exportDate, clock->now());
        return history;
    }
    void storeOther()
    {
        // Writes two log lines, placement and record. A commit that adds one line therefore brings
        // the log to 3.
        storePlacement(kAlbum);
        storeRecord(kAlbum, u"Other"_qs, doneBody(u"Other.HEIC"_qs));
    }

    std::shared_ptr<Store::Context> context;
    std::pair<Store::CommitAction, Store::CommitAction> actions;
};

TEST_F(CollectionFinalCommitTest, ReadyStoreRecordsTheCommitInItsHistory)
{
    configureCollections(u"A"_qs);
    open();
    complete();
    EXPECT_EQ(collections->placementCounts().value(kAlbum.id), (PlacementCounts{1, 1}));
    // One line for the placement and one for the record. The test does not flush, so complete()
    // alone must have brought both to the file.
    EXPECT_EQ(logLines(collectionLogPath(u"A"_qs)), 2);
    // A completed commit must not stay listed as open.
    EXPECT_TRUE(collections->openFinalCommits().isEmpty());
    expectRecordedOnDisk(u"A"_qs);

    // The placement is upserted only once.
    open({kAlbum, u"P2"_qs, ExportVariant::original, std::nullopt, false});
    complete(u"IMG_0002.HEIC"_qs);
    EXPECT_EQ(logLines(collectionLogPath(u"A"_qs)), 3);
}

TEST_F(CollectionFinalCommitTest, CommitAfterSwitchingAwayGoesToThePinnedDestination)
{
    configureCollections(u"A"_qs);
    storeOther();
    // The album is already stored when the context is taken, which is why the commit has no
    // placement to write later.
    open();
    configureCollections(u"B"_qs);
    complete();

    // The live store now belongs to B, and nothing of A's commit may show up in its memory or its
    // log.
    EXPECT_TRUE(collections->storedRecordBodies().isEmpty());
    EXPECT_EQ(logLines(collectionLogPath(u"B"_qs)), 0);
    // The context held the placement already: one upsertRecord line only.
    EXPECT_EQ(logLines(collectionLogPath(u"A"_qs)), 3);
    const Store::Snapshot history = expectRecordedOnDisk(u"A"_qs);
    EXPECT_TRUE(history.records.value(kAlbum.id).contains(u"Other"_qs));
}

// A Live Photo video's done record names the subfolder it went into, on the live
// store and in the retained context of a destination switched away from.
TEST_F(CollectionFinalCommitTest, TheDoneRecordKeepsItsSubfolderOnEitherPath)
{
    const Store::CommittedVariant video{kAlbum, u"P1"_qs, ExportVariant::originalPairedVideo, u"videos"_qs, false};
    configureCollections(u"Live"_qs);
    open(video);
    complete(u"IMG_0001.MOV"_qs);
    // Opened while A is live and completed once B is, so this commit takes the retained context's
    // path; the one above stayed on the live store.
    configureCollections(u"A"_qs);
    open(video);
    configureCollections(u"B"_qs);
    complete(u"IMG_0001.MOV"_qs);

    for (const QString& destination : {u"Live"_qs, u"A"_qs}) {
        SCOPED_TRACE(qPrintable(destination));
        const ExportVariantRecord done = reloadedCollections(destination)
                                             .records.value(kAlbum.id)
                                             .value(u"P1"_qs)
                                             .variants.value(u"originalPairedVideo"_qs);
        EXPECT_EQ(done.status, ExportStatus::done);
        EXPECT_EQ(done.filename, u"IMG_0001.MOV"_qs);
        EXPECT_EQ(done.subfolder, u"videos"_qs);
    }
}

TEST_F(CollectionFinalCommitTest, CommitWhileTheSameDestinationLoadsIsRecordedAfterTheLoad)
{
    configureCollections(u"A"_qs);
    storeOther();
    // Unflushed appends would hold back the switch in configure(), and the store would not be
    // loading when the test asserts it.
    run(collections->flushRecords());
    open();
    collections->configure(u"A"_qs);
    ASSERT_EQ(collections->state(), RecordStoreState::loading);
    complete();
    run(collections->waitUntilSettled());
    settle();

    EXPECT_EQ(collections->state(), RecordStoreState::ready);
    // Other, read back by the load, and P1, recorded after it. A load that replaced the commit
    // would give 1 and 1.
    EXPECT_EQ(collections->placementCounts().value(kAlbum.id), (PlacementCounts{2, 2}));
    run(collections->flushRecords());
    EXPECT_TRUE(expectRecordedOnDisk(u"A"_qs).records.value(kAlbum.id).contains(u"Other"_qs));
}

TEST_F(CollectionFinalCommitTest, CommitIntoACorruptHistoryWaitsForTheReset)
{
    configureCollections(u"A"_qs);
    open();
    // Spoils the snapshot only after the commit was opened, so the context dates from a good
    // history while the next load fails.
    write(collectionSnapshotPath(u"A"_qs), "not json");
    configureCollections(u"A"_qs);
    ASSERT_EQ(collections->state(), RecordStoreState::failed);
    complete();
    EXPECT_TRUE(collections->storedRecordBodies().isEmpty());

    run(collections->resetHistory({}));
    EXPECT_EQ(collections->state(), RecordStoreState::ready);
    // The commit was held back while the history was corrupt and is recorded once the reset has
    // made the store ready.
    EXPECT_EQ(collections->storedRecordBodies().value(kAlbum.id).keys(), QStringList{u"P1"_qs});
    run(collections->flushRecords());
    expectRecordedOnDisk(u"A"_qs);
}

TEST_F(CollectionFinalCommitTest, CommitOnAnUnreadableHistoryKeepsItForTheRetry)
{
    configureCollections(u"A"_qs);
    storeOther();
    run(collections->flushRecords());
    open();
    // A failed read leads to persistenceFailed, whereas unparsable content in the test above leads
    // to failed. Here the old records may still be intact and must survive.
    logIO->readErrno.insert(collectionLogPath(u"A"_qs), EIO);
    configureCollections(u"A"_qs);
    ASSERT_EQ(collections->state(), RecordStoreState::persistenceFailed);
    // Makes sure that the unsaved changes seen below come from the commit alone.
    ASSERT_FALSE(collections->hasUnsavedChanges());
    complete();

    EXPECT_TRUE(collections->hasUnsavedChanges());
    EXPECT_TRUE(collections->pendingRecovery().contains(u"A"_qs));
    // Both assets are counted although the log cannot be read yet: Other from before and P1 from
    // the commit.
    EXPECT_EQ(collections->placementCounts().value(kAlbum.id), (PlacementCounts{2, 2}));

    // The error has to go first, or the retry would run into the same failed read.
    logIO->readErrno.clear();
    run(collections->retrySaving());
    EXPECT_EQ(collections->state(), RecordStoreState::ready);
    EXPECT_TRUE(expectRecordedOnDisk(u"A"_qs).records.value(kAlbum.id).contains(u"Other"_qs));
}

TEST_F(CollectionFinalCommitTest, OriginalBackedUpForEditedRecordsTheFallbackInOneLineOfTheContext)
{
    configureCollections(u"A"_qs);
    storePlacement(kAlbum);
    Store::CommittedVariant committed = kCommitted;
    committed.originalBackedUp = true;
    open(committed);
    configureCollections(u"B"_qs);
    complete();

    // The placement stored above is one line. The commit adds one more, which holds the done
    // original and the failed edit together.
    EXPECT_EQ(logLines(collectionLogPath(u"A"_qs)), 2);
    const Body body = expectRecordedOnDisk(u"A"_qs).records.value(kAlbum.id).value(u"P1"_qs);
    const ExportVariantRecord edited = body.variants.value(u"edited"_qs);
    EXPECT_EQ(edited.status, ExportStatus::failed);
    EXPECT_EQ(edited.reason, ExportVariantReason::editedUnavailableOriginalBackedUp());
    EXPECT_EQ(edited.lastError, u"Edited resource unavailable; original backed up as _orig"_qs);
    // No edited file was written, so the fallback must not name one.
    EXPECT_EQ(edited.filename, std::nullopt);

    // The live path writes the fallback as a line of its own.
    open(committed);
    complete();
    // B had no album yet: one line for the placement, one for the original and one for the
    // fallback.
    EXPECT_EQ(logLines(collectionLogPath(u"B"_qs)), 3);
}

TEST_F(CollectionFinalCommitTest, TimelinePlacementIsRefusedAtEveryStep)
{
    configureCollections(u"A"_qs);
    const ExportPlacement month{ExportPlacement::Kind::timeline, u"timeline:2024-05"_qs, {}, {}, u"2024/05/"_qs, {}};
    // A single call with originalBackedUp set must log three refusals and store nothing.
    admitted([&] { collections->markVariantExported(u"IMG.HEIC"_qs, {month, u"P1"_qs, ExportVariant::original, {}, true}); });
    EXPECT_TRUE(collections->storedPlacements().isEmpty());
    EXPECT_EQ(messagesStartingWith(u"CollectionExportRecordStore received a .timeline placement"_qs), 3);
}

} // namespace
} // namespace lv::test
