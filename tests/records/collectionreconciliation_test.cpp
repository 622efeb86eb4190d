/*
 * Compares a store's completed variants with real files below a backup folder and checks what is
 * pruned, what is kept and when the comparison refuses to go on. The fixture creates the folders
 * of two albums, stores both placements and then makes the access object for the destination.
 * Tests add records and files separately, so a record can be given a present file, a missing one
 * or a folder in its place. Pruning changes the store in memory, and a flush is needed before a
 * fresh store can read the result.
 */
#include "collectionrecordstorefixture.h"
#include "persistence/reconciliation/reconciliationverificationerror.h"
#include "records/collectionreconciliation.h"
#include "support/rootidentityaccess.h"

namespace lv::test {
namespace {

class CollectionReconciliationTest : public CollectionRecordStoreTest {
protected:
    void SetUp() override
    {
        CollectionRecordStoreTest::SetUp();
        configureCollections(u"D1"_qs);
        for (const ExportPlacement& placement : {a, b}) {
            ASSERT_TRUE(QDir().mkpath(destination + u'/' + placement.relativePath));
            storePlacement(placement);
        }
        // Made after the folders exist, since it stands for this particular folder: when another
        // one takes its path, the calls that use it throw RootChanged.
        access = std::make_shared<RootIdentityAccess>(destination);
    }

    // A photo with its paired video, both files written.
    void storeLivePhoto(const ExportPlacement& placement, const QString& assetId)
    {
        storeRecord(placement, assetId,
                    {{{u"original"_qs, variantRecord(assetId + u".HEIC"_qs)},
                      {u"originalPairedVideo"_qs, variantRecord(assetId + u".MOV"_qs)}}});
        write(fileOf(placement, assetId + u".HEIC"_qs), "x");
        write(fileOf(placement, assetId + u".MOV"_qs), "x");
    }
    QString fileOf(const ExportPlacement& placement, const QString& name) const
    {
        return destination + u'/' + placement.relativePath + name;
    }
    PruneResult prune()
    {
        return run(CollectionReconciliation::pruneMissing(*collections, destination, access, [] { return true; }));
    }
    // Has three answers: nullopt while nothing is recorded as done, true when a recorded file is
    // found, and false when the recorded files are gone.
    std::optional<bool> presence()
    {
        return run(CollectionReconciliation::reconcileWithDisk(*collections, destination, access, [] { return true; }));
    }

    QString destination = root.path() + u"/Backup"_qs;
    ExportPlacement a = albumPlacement(u"A"_qs);
    ExportPlacement b = albumPlacement(u"B"_qs);
    std::shared_ptr<RootIdentityAccess> access;
};

TEST_F(CollectionReconciliationTest, PrunesGoneFilesAndKeepsThePlacements)
{
    EXPECT_EQ(presence(), std::nullopt);
    storeLivePhoto(a, u"P1"_qs);
    // Uses the same asset id in both albums, so pruning has to tell records apart by placement as
    // well as by asset.
    storeLivePhoto(b, u"P1"_qs);
    ASSERT_TRUE(QFile::remove(fileOf(a, u"P1.MOV"_qs)));
    ASSERT_TRUE(QFile::remove(fileOf(b, u"P1.HEIC"_qs)));
    ASSERT_TRUE(QFile::remove(fileOf(b, u"P1.MOV"_qs)));

    // Three files are gone: the video in A and both files in B. A's record keeps its original,
    // while B's record has no variant left and goes as a whole, hence 3 variants and 1 record.
    EXPECT_EQ(prune(), (PruneResult{3, 1}));
    EXPECT_EQ(collections->storedRecordBodies().value(a.id).value(u"P1"_qs).variants.keys(), QStringList{u"original"_qs});
    EXPECT_FALSE(collections->storedRecordBodies().value(b.id).contains(u"P1"_qs));
    EXPECT_TRUE(collections->storedPlacements().contains(b.id));
    EXPECT_EQ(messagesStartingWith(u"Reconciled collections: pruned 3 variants, 1 records"_qs), 1);
    run(collections->flushRecords());
    EXPECT_EQ(reloadedCollections(u"D1"_qs).records, collections->storedRecordBodies());

    EXPECT_EQ(presence(), true);
    ASSERT_TRUE(QFile::remove(fileOf(a, u"P1.HEIC"_qs)));
    EXPECT_EQ(presence(), false);
}

TEST_F(CollectionReconciliationTest, AnEmptyFolderAtTheDestinationsPathPrunesNothing)
{
    storeLivePhoto(a, u"P1"_qs);
    const auto before = collections->storedRecordBodies();
    // Swaps the backup folder for an empty one at the same path. Judged by path alone, the files
    // would look deleted; the calls must throw instead and leave the records as they were.
    ASSERT_TRUE(QDir().rename(destination, root.path() + u"/Moved"_qs));
    ASSERT_TRUE(QDir().mkpath(destination));
    EXPECT_THROW(prune(), RootChanged);
    EXPECT_THROW(presence(), RootChanged);
    EXPECT_EQ(collections->storedRecordBodies(), before);
}

TEST_F(CollectionReconciliationTest, CompletedFileCheckOfOnePlacementOrAll)
{
    storeLivePhoto(a, u"P1"_qs);
    storeRecord(b, u"P2"_qs, doneBody(u"P2.HEIC"_qs));
    const auto one = CollectionReconciliation::makeCompletedFileCheck(*collections, destination, b.id);
    ASSERT_TRUE(one);
    // The paths come from the records, not from the disk: P2.HEIC was not written.
    EXPECT_EQ(one->paths(), QSet<QString>{fileOf(b, u"P2.HEIC"_qs)});
    const auto all = CollectionReconciliation::makeCompletedFileCheck(*collections, destination, std::nullopt);
    ASSERT_TRUE(all);
    // Two files of the live photo in A plus the one in B.
    EXPECT_EQ(all->paths().size(), 3);
    // A placement without completed files gives no check at all rather than an empty one.
    EXPECT_EQ(CollectionReconciliation::makeCompletedFileCheck(*collections, destination, u"collections:album:C"_qs),
              std::nullopt);
}

// Of the four records, the failed one is not looked for, which leaves 3 paths. One of these files
// exists, so 2 are missing, including the one below a subfolder that was not created and the one
// stored under an unknown variant key.
TEST_F(CollectionReconciliationTest, OnlyDoneFilesGoneOrBelowAMissingSubfolderArePrunedAndAFolderAtAFilesPathFails)
{
    storeRecord(a, u"present"_qs, doneBody(u"present.HEIC"_qs));
    storeRecord(a, u"gone"_qs, doneBody(u"gone.HEIC"_qs, u"somethingNew"_qs));
    storeRecord(a, u"missingSubfolder"_qs, {{{u"original"_qs, variantRecord(u"v.MOV"_qs, ExportStatus::done, u"videos"_qs)}}});
    storeRecord(a, u"pending"_qs, {{{u"original"_qs, variantRecord(u"p.HEIC"_qs, ExportStatus::failed)}}});
    write(fileOf(a, u"present.HEIC"_qs), "x");

    const auto check = CollectionReconciliation::makeCompletedFileCheck(*collections, destination, a.id);
    ASSERT_TRUE(check);
    EXPECT_EQ(check->paths().size(), 3);
    EXPECT_EQ(run(check->run(access)), 2);
    EXPECT_EQ(prune(), (PruneResult{2, 2}));
    // The missing records were removed by the first pass, so a second one finds nothing to do.
    EXPECT_EQ(prune(), PruneResult{});
    QStringList kept = collections->storedRecordBodies().value(a.id).keys();
    kept.sort();
    EXPECT_EQ(kept, (QStringList{u"pending"_qs, u"present"_qs}));

    // Something exists at the recorded path but is not a regular file. That has to raise an error,
    // since treating it as missing would delete the record and treating it as present would vouch
    // for a file that is not there.
    ASSERT_TRUE(QDir().mkpath(fileOf(a, u"present.HEIC.d"_qs)));
    storeRecord(a, u"folder"_qs, doneBody(u"present.HEIC.d"_qs));
    try {
        prune();
        ADD_FAILURE() << "a folder where a file belongs must not count as present or missing";
    } catch (const ReconciliationVerificationError& error) {
        EXPECT_EQ(error.detail(), u"The target is not a regular file"_qs);
    }
}

} // namespace
} // namespace lv::test
