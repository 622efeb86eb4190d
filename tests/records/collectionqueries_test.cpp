/*
 * Checks the answers a collection store gives about records it holds: placement and grid
 * summaries, the exported test for one asset, filename claims, and the list of completed files to
 * verify. The fixture configures destination A and stores one album, so a test begins with a known
 * placement and no records. Records are then stored through admitted ops, and the queries read
 * them back from memory without a flush.
 */
#include "collectionrecordstorefixture.h"

#include "persistence/reconciliation/reconciliationverificationerror.h"

namespace lv::test {
namespace {

// Initialised before any fixture exists, which works because albumPlacement() is static and
// public.
const ExportPlacement kAlbum = CollectionRecordStoreTest::albumPlacement(u"a"_qs);

class CollectionQueriesTest : public CollectionRecordStoreTest {
protected:
    void SetUp() override
    {
        // The base has to run first, as it creates the store that the next two lines use.
        CollectionRecordStoreTest::SetUp();
        configureCollections(u"A"_qs);
        storePlacement(kAlbum);
    }
    static AssetDescriptor asset(const QString& id, bool edited = false, bool live = false)
    {
        AssetDescriptor descriptor;
        descriptor.id = id;
        descriptor.mediaType = AssetMediaType::image;
        descriptor.hasAdjustments = edited;
        descriptor.isLivePhoto = live;
        return descriptor;
    }
    // The filename is a filler; the tests using this depend on the status and the reason.
    static ExportVariantRecord failed(const ExportVariantReason& reason)
    {
        ExportVariantRecord record = variantRecord(u"x"_qs, ExportStatus::failed);
        record.reason = reason;
        return record;
    }
    QString destination = root.path() + u"/Backup"_qs;
};

// The total counts assets that have a record, and the exported count those with a done variant.
// With P1 done, P2 failed and P3 in progress that is 1 of 3, so partial; storing P2 and P3 again
// as done replaces their records and gives 3 of 3.
TEST_F(CollectionQueriesTest, PlacementSummaryCountsAssetsWithADoneVariant)
{
    const auto summary = [this](const ExportPlacement& placement) {
        const PlacementSummary s = collections->placementSummary(placement);
        return std::tuple{s.exportedCount, s.totalCount, s.status};
    };
    EXPECT_EQ(summary(kAlbum), std::tuple(0, 0, MonthExportStatus::notExported));
    storeRecord(kAlbum, u"P1"_qs, doneBody(u"P1.HEIC"_qs));
    storeRecord(kAlbum, u"P2"_qs, {{{u"original"_qs, variantRecord(u"P2.HEIC"_qs, ExportStatus::failed)}}});
    storeRecord(kAlbum, u"P3"_qs, {{{u"original"_qs, variantRecord(u"P3.HEIC"_qs, ExportStatus::inProgress)}}});
    EXPECT_EQ(summary(kAlbum), std::tuple(1, 3, MonthExportStatus::partial));
    storeRecord(kAlbum, u"P2"_qs, doneBody(u"P2.HEIC"_qs));
    storeRecord(kAlbum, u"P3"_qs, doneBody(u"P3.HEIC"_qs));
    EXPECT_EQ(summary(kAlbum), std::tuple(3, 3, MonthExportStatus::complete));

    // Shares the album's id but is of timeline kind. The zeros show that the summary does not go
    // by the id alone.
    const ExportPlacement month{ExportPlacement::Kind::timeline, kAlbum.id, {}, {}, u"2024/05/"_qs, {}};
    EXPECT_EQ(summary(month), std::tuple(0, 0, MonthExportStatus::notExported));
}

TEST_F(CollectionQueriesTest, TileRuleAndGridSummary)
{
    // The edit failed because it was unavailable while the original is done. That counts as
    // exported when edited versions are selected, but not when originals are wanted beside them.
    storeRecord(kAlbum, u"fallback"_qs,
                {{{u"original"_qs, variantRecord(u"F.HEIC"_qs)},
                  {u"edited"_qs, failed(ExportVariantReason::editedUnavailableOriginalBackedUp())}}});
    storeRecord(kAlbum, u"live"_qs,
                {{{u"original"_qs, variantRecord(u"L.HEIC"_qs)},
                  {u"originalPairedVideo"_qs, failed(ExportVariantReason::pairedVideoUnavailable())}}});
    // A done variant under an unknown key does not make the asset exported. Its scoped record
    // still exists, with no variants in it.
    storeRecord(kAlbum, u"unknownOnly"_qs, doneBody(u"U.HEIC"_qs, u"somethingNew"_qs));
    const QList<AssetDescriptor> assets{asset(u"fallback"_qs, true), asset(u"live"_qs, false, true),
                                        asset(u"unknownOnly"_qs), asset(u"absent"_qs)};
    EXPECT_TRUE(collections->isExported(assets[0], kAlbum, ExportVersionSelection::edited, true));
    EXPECT_FALSE(collections->isExported(assets[0], kAlbum, ExportVersionSelection::editedWithOriginals, true));
    EXPECT_TRUE(collections->isExported(assets[1], kAlbum, ExportVersionSelection::edited, true));
    EXPECT_FALSE(collections->isExported(assets[2], kAlbum, ExportVersionSelection::edited, true));
    EXPECT_EQ(collections->scopedRecord(u"unknownOnly"_qs, kAlbum)->variants.size(), 0);

    // The fallback and live assets count as exported, the unknown-only and absent ones do not,
    // which gives 2 of 4. An empty list yields notExported rather than complete.
    EXPECT_EQ(collections->gridSummary(assets, kAlbum, ExportVersionSelection::edited, true),
              (MonthStatusSummary{0, 0, 2, 4, MonthExportStatus::partial}));
    EXPECT_EQ(collections->gridSummary({}, kAlbum, ExportVersionSelection::edited, true),
              (MonthStatusSummary{0, 0, 0, 0, MonthExportStatus::notExported}));
}

// Claims ignore case, so IMG.HEIC and img.heic share one key with a folder count of 2. One of
// these is P1's own; 2 exceeds 1, so the name is also claimed by another asset.
TEST_F(CollectionQueriesTest, FilenameClaimsCountTheAssetsOwnNames)
{
    storeRecord(kAlbum, u"P1"_qs, doneBody(u"IMG.HEIC"_qs));
    storeRecord(kAlbum, u"P2"_qs, doneBody(u"img.heic"_qs));
    const auto [folder, own] = collections->filenameClaims(kAlbum, std::nullopt, ExportVariant::original, u"P1"_qs);
    const QString key = Store::Claims::claimKey(u"IMG.HEIC"_qs);
    EXPECT_EQ(folder.value(key), 2);
    EXPECT_EQ(own.value(key), 1);
    EXPECT_TRUE(Store::Claims::isClaimedBeyond(u"Img.Heic"_qs, folder, own));
    // Claims are kept per subfolder: the names stored directly in the album do not show up under
    // videos.
    const auto [videos, ownVideos] = collections->filenameClaims(kAlbum, u"videos"_qs, std::nullopt, u"P1"_qs);
    EXPECT_TRUE(videos.isEmpty());
}

TEST_F(CollectionQueriesTest, ProbesOfRecordsWithoutAPlacementThrow)
{
    // The snapshot loads even though its record names a placement it does not list; the gap
    // surfaces when the probes are built.
    write(collectionSnapshotPath(u"B"_qs),
          R"({"version":1,"placements":{},"records":{"collections:album:lost":{"P1":{"variants":)"
          R"({"original":{"filename":"P1.HEIC","status":"done"}}}}}})");
    configureCollections(u"B"_qs);
    try {
        collections->completedVariantProbes(destination, std::nullopt);
        ADD_FAILURE() << "a partial list must not be returned";
    } catch (const ReconciliationVerificationError& error) {
        EXPECT_EQ(error.detail(), u"History is missing a placement"_qs);
    }
    // Asking for a single placement does not trip over the orphaned record. B holds nothing for
    // this album, so the list is empty.
    EXPECT_TRUE(collections->completedVariantProbes(destination, kAlbum.id).isEmpty());
}

} // namespace
} // namespace lv::test
