/*
 * Drives the router that stands before the timeline store and the collection store and passes a
 * call to one of them by the placement's kind. The fixture configures both stores for the same
 * destination, then builds the router over them, so a test can seed a store directly and read the
 * result through the router, or the other way round. Looking for a file to reuse is the case that
 * crosses both stores; writes and name claims stay within one. Recorded names and folders are
 * checked before they are handed out.
 */
#include "collectionrecordstorefixture.h"
#include "records/recordstorerouter.h"

namespace lv::test {
namespace {

class RecordStoreRouterTest : public CollectionRecordStoreTest {
protected:
    void SetUp() override
    {
        CollectionRecordStoreTest::SetUp();
        configureAndSettle(u"D1"_qs);
        configureCollections(u"D1"_qs);
        router = std::make_unique<RecordStoreRouter>(*store, *collections);
    }

    void markFailed(const QString& assetId, const ExportPlacement& placement, ExportVariant variant,
                    const std::optional<QString>& error, const std::optional<ExportVariantReason>& reason)
    {
        // Both stores are admitted because the placement decides inside the router which one is
        // written; they are left in reverse order.
        store->mutationAdmission().enter();
        collections->mutationAdmission().enter();
        router->markVariantFailed(assetId, placement, variant, error, reason, Date(800000100));
        collections->mutationAdmission().leave();
        store->mutationAdmission().leave();
    }

    static ExportPlacement may2024()
    {
        // The month is taken from the id, not from the path: an id of timeline:2024 makes the
        // claims of this placement an error further down.
        return {ExportPlacement::Kind::timeline, u"timeline:2024-05"_qs, u"2024/05"_qs, std::nullopt, u"2024/05/"_qs,
                Date(700000000)};
    }
    static ExportVariantRecord interrupted(const std::optional<QString>& filename,
                                           const std::optional<QString>& subfolder = std::nullopt)
    {
        // The combination interruptedFilename looks for: failed with the interrupted reason. The
        // arguments vary the name and subfolder.
        return {filename, ExportStatus::failed, Date(700000000), u"Interrupted"_qs, subfolder,
                ExportVariantReason::interrupted()};
    }

    std::unique_ptr<RecordStoreRouter> router;
};

TEST_F(RecordStoreRouterTest, TheKindAloneDecidesTheStore)
{
    const ExportPlacement album = albumPlacement(u"A"_qs);
    storePlacement(album);
    // The same asset and variant goes into both stores, so a write that reaches the wrong one
    // changes a value checked below.
    ExportVariantRecord earlier = variantRecord(u"P1.MOV"_qs, ExportStatus::inProgress, u"videos"_qs);
    upsert(record(u"P1"_qs, 2024, 5, {{ExportVariant::originalPairedVideo, earlier}}));
    storeRecord(album, u"P1"_qs, {{{u"originalPairedVideo"_qs, earlier}}});

    markFailed(u"P1"_qs, album, ExportVariant::originalPairedVideo, u"disk full"_qs, std::nullopt);
    markFailed(u"P2"_qs, may2024(), ExportVariant::original, std::nullopt, ExportVariantReason::interrupted());

    // Failing keeps the recorded filename and subfolder and replaces status, date, error and
    // reason; an unset reason is stored as unset.
    const ExportVariantRecord failedInAlbum{u"P1.MOV"_qs, ExportStatus::failed, Date(800000100), u"disk full"_qs,
                                            u"videos"_qs, std::nullopt};
    EXPECT_EQ(router->variantRecords(u"P1"_qs, album).value(ExportVariant::originalPairedVideo), failedInAlbum);
    EXPECT_EQ(router->variantRecords(u"P1"_qs, may2024()).value(ExportVariant::originalPairedVideo), earlier);
    // P2 had no record, so failing creates one with year and month 0, an empty folder and no
    // filename.
    EXPECT_EQ(store->record(u"P2"_qs),
              (ExportRecord{u"P2"_qs, 0, 0, {}, {{ExportVariant::original, {std::nullopt, ExportStatus::failed,
                                                                            Date(800000100), std::nullopt,
                                                                            std::nullopt,
                                                                            ExportVariantReason::interrupted()}}}}));
    EXPECT_TRUE(router->variantRecords(u"P2"_qs, album).isEmpty());
    EXPECT_EQ(router->configuredDestinationId(album), u"D1"_qs);
}

TEST_F(RecordStoreRouterTest, ReuseLooksAcrossBothStores)
{
    const ExportPlacement a = albumPlacement(u"A"_qs);
    const ExportPlacement b = albumPlacement(u"B"_qs);
    // B is stored before A, yet A is expected below, so the order of storing does not decide
    // between albums.
    storePlacement(b);
    storePlacement(a);
    storeRecord(b, u"P1"_qs, doneBody(u"b.HEIC"_qs));
    storeRecord(a, u"P1"_qs, {{{u"original"_qs, variantRecord(u"a.HEIC"_qs, ExportStatus::done, u"sub"_qs)}}});
    storeRecord(a, u"P2"_qs, {{{u"original"_qs, variantRecord(u"a2.HEIC"_qs, ExportStatus::failed)}}});
    upsert(record(u"P1"_qs, 2024, 3, {{ExportVariant::original, variantRecord(u"t.HEIC"_qs)}}));

    // For an album target the timeline file wins over album A. Its placement is not stored but
    // made from the record's year and month: 2024 and 3 give timeline:2024-03 and 2024/03/.
    const auto fromTimeline = router->reuseSource(u"P1"_qs, ExportVariant::original, b);
    ASSERT_TRUE(fromTimeline);
    EXPECT_EQ(fromTimeline->placement.id, u"timeline:2024-03"_qs);
    EXPECT_EQ(fromTimeline->placement.displayName, u"2024/03"_qs);
    EXPECT_EQ(fromTimeline->placement.relativePath, u"2024/03/"_qs);
    EXPECT_EQ(fromTimeline->filename, u"t.HEIC"_qs);

    // A timeline target draws on the albums; the timeline's own t.HEIC is not offered to it.
    EXPECT_EQ(router->reuseSource(u"P1"_qs, ExportVariant::original, may2024()),
              (RecordStoreRouter::ReuseSource{a, u"a.HEIC"_qs, u"sub"_qs}));
    EXPECT_EQ(router->reuseSource(u"P1"_qs, ExportVariant::original, a),
              (RecordStoreRouter::ReuseSource{fromTimeline->placement, u"t.HEIC"_qs, std::nullopt}));
    EXPECT_EQ(router->reuseSource(u"P2"_qs, ExportVariant::original, may2024()), std::nullopt);
    EXPECT_EQ(router->reuseSource(u"P1"_qs, ExportVariant::edited, may2024()), std::nullopt);
}

TEST_F(RecordStoreRouterTest, ReuseSkipsIdsWithoutAStoredPlacement)
{
    // This id sorts before album A's and has no entry under placements, so a search in id order
    // meets it first and has to move on.
    const QByteArray album0 = R"("collections:album:0":{"P1":{"variants":{"original":{"filename":"0.HEIC",)"
                              R"("status":"done"}}}})";
    const QByteArray albumA = R"("collections:album:A":{"P1":{"variants":{"original":{"filename":"a.HEIC",)"
                              R"("status":"done"}}}})";
    const QByteArray placementA = R"("collections:album:A":{"kind":"album","id":"collections:album:A",)"
                                  R"("displayName":"A","relativePath":"Collections\/Albums\/A\/",)"
                                  R"("createdAt":"2024-05-01T08:30:00Z"})";
    write(collectionSnapshotPath(u"D2"_qs),
          R"({"version":1,"placements":{)" + placementA + R"(},"records":{)" + album0 + "," + albumA + "}}");
    configureCollections(u"D2"_qs);
    ASSERT_EQ(collections->state(), RecordStoreState::ready);
    // The case exists while the load keeps such records; otherwise there is nothing for the router
    // to skip.
    if (!collections->visibleRecordBodies().contains(u"collections:album:0"_qs))
        GTEST_SKIP() << "the load drops records without a placement";
    const auto source = router->reuseSource(u"P1"_qs, ExportVariant::original, may2024());
    ASSERT_TRUE(source);
    EXPECT_EQ(source->placement.id, u"collections:album:A"_qs);
}

TEST_F(RecordStoreRouterTest, ReuseSkipsLocationsLeadingOutsideTheDestination)
{
    ExportPlacement escaping = albumPlacement(u"A"_qs);
    // Four of the five sources are bad, each in its own place: A's folder climbs out, B's filename
    // does, C's subfolder is .. and the timeline's filename starts with a slash. D is left, and
    // four messages are expected.
    escaping.relativePath = u"Collections/../../"_qs;
    const ExportPlacement b = albumPlacement(u"B"_qs);
    const ExportPlacement c = albumPlacement(u"C"_qs);
    const ExportPlacement d = albumPlacement(u"D"_qs);
    for (const ExportPlacement& placement : {escaping, b, c, d})
        storePlacement(placement);
    storeRecord(escaping, u"P1"_qs, doneBody(u"a.HEIC"_qs));
    storeRecord(b, u"P1"_qs, doneBody(u"../../etc/passwd"_qs));
    storeRecord(c, u"P1"_qs, {{{u"original"_qs, variantRecord(u"c.HEIC"_qs, ExportStatus::done, u".."_qs)}}});
    storeRecord(d, u"P1"_qs, doneBody(u"d.HEIC"_qs));
    upsert(record(u"P1"_qs, 2024, 3, {{ExportVariant::original, variantRecord(u"/t.HEIC"_qs)}}));

    EXPECT_EQ(router->reuseSource(u"P1"_qs, ExportVariant::original, albumPlacement(u"E"_qs)),
              (RecordStoreRouter::ReuseSource{d, u"d.HEIC"_qs, std::nullopt}));
    EXPECT_EQ(messagesStartingWith(u"Skipped a reuse source whose recorded location is invalid"_qs), 4);
}

TEST_F(RecordStoreRouterTest, InterruptedNameOnlyForASafeNameOfTheSameFolder)
{
    // A name is given back when the stored variant is failed and interrupted, subfolder and folder
    // both match the request, and the name is a plain one. Each refused row breaks one of these
    // conditions.
    const struct {
        const char* name;
        ExportVariantRecord stored;
        std::optional<QString> subfolder;
        QString relativePath;
        std::optional<QString> expected;
    } cases[] = {
        {"interrupted", interrupted(u"IMG.HEIC"_qs), std::nullopt, u"2024/05/"_qs, u"IMG.HEIC"_qs},
        {"in a subfolder", interrupted(u"IMG.MOV"_qs, u"videos"_qs), u"videos"_qs, u"2024/05/"_qs, u"IMG.MOV"_qs},
        {"other reason",
         {u"IMG.HEIC"_qs, ExportStatus::failed, Date(1), std::nullopt, std::nullopt,
          ExportVariantReason::pairedVideoUnavailable()},
         std::nullopt, u"2024/05/"_qs, std::nullopt},
        {"not failed",
         {u"IMG.HEIC"_qs, ExportStatus::inProgress, Date(1), std::nullopt, std::nullopt,
          ExportVariantReason::interrupted()},
         std::nullopt, u"2024/05/"_qs, std::nullopt},
        {"other subfolder", interrupted(u"IMG.MOV"_qs, u"videos"_qs), std::nullopt, u"2024/05/"_qs, std::nullopt},
        {"other folder", interrupted(u"IMG.HEIC"_qs), std::nullopt, u"2024/06/"_qs, std::nullopt},
        {"no name", interrupted(std::nullopt), std::nullopt, u"2024/05/"_qs, std::nullopt},
        {"empty", interrupted(u""_qs), std::nullopt, u"2024/05/"_qs, std::nullopt},
        {"dot", interrupted(u"."_qs), std::nullopt, u"2024/05/"_qs, std::nullopt},
        {"dot dot", interrupted(u".."_qs), std::nullopt, u"2024/05/"_qs, std::nullopt},
        {"slash", interrupted(u"../IMG.HEIC"_qs), std::nullopt, u"2024/05/"_qs, std::nullopt},
    };
    const ExportPlacement album = albumPlacement(u"A"_qs);
    storePlacement(album);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        upsert(record(u"P1"_qs, 2024, 5, {{ExportVariant::original, c.stored}}));
        storeRecord(album, u"P1"_qs, {{{u"original"_qs, c.stored}}});
        EXPECT_EQ(router->interruptedFilename(u"P1"_qs, may2024(), ExportVariant::original, c.relativePath,
                                              c.subfolder),
                  c.expected);
        // The album is asked with its own folder, so the row for another folder does not mismatch
        // here: its unset expectation becomes IMG.HEIC, while the other rows keep theirs.
        EXPECT_EQ(router->interruptedFilename(u"P1"_qs, album, ExportVariant::original, album.relativePath,
                                              c.subfolder),
                  c.relativePath == u"2024/05/"_qs ? c.expected : c.expected.value_or(u"IMG.HEIC"_qs));
    }
    ExportPlacement moved = album;
    moved.relativePath = u"Collections/Albums/A 2/"_qs;
    EXPECT_EQ(router->interruptedFilename(u"P1"_qs, moved, ExportVariant::original, moved.relativePath, {}),
              std::nullopt);
    const ExportPlacement june{ExportPlacement::Kind::timeline, u"timeline:2024-06"_qs, {}, {}, u"2024/05/"_qs, {}};
    EXPECT_EQ(router->interruptedFilename(u"P1"_qs, june, ExportVariant::original, u"2024/05/"_qs, {}), std::nullopt);
}

TEST_F(RecordStoreRouterTest, ANameIsClaimedOnlyByAnotherFile)
{
    const ExportPlacement album = albumPlacement(u"A"_qs);
    storePlacement(album);
    upsert(record(u"P1"_qs, 2024, 5, {{ExportVariant::original, variantRecord(u"IMG.HEIC"_qs)}}));
    storeRecord(album, u"P1"_qs, doneBody(u"IMG.HEIC"_qs));
    for (const ExportPlacement& placement : {may2024(), album}) {
        SCOPED_TRACE(qPrintable(placement.id));
        // The lookup ignores case, and P1's own file does not block P1 from using its name again.
        EXPECT_FALSE(router->isNameClaimed(u"img.heic"_qs, placement, {}, u"P1"_qs, ExportVariant::original));
        EXPECT_TRUE(router->isNameClaimed(u"IMG.HEIC"_qs, placement, {}, u"P2"_qs, ExportVariant::original));
        // Claims are kept per subfolder: a name in the folder is free in videos.
        EXPECT_FALSE(router->isNameClaimed(u"IMG.HEIC"_qs, placement, u"videos"_qs, u"P2"_qs, ExportVariant::original));
        // Returns the counts for the folder and the part held by P1, keyed by lower-case name.
        // Here 1 of 1 is P1's, so nothing is left for another asset.
        const auto [folder, own] = router->filenameClaims(placement, {}, u"P1"_qs, std::nullopt);
        EXPECT_EQ(folder.value(u"img.heic"_qs), 1);
        EXPECT_EQ(own.value(u"img.heic"_qs), 1);
    }
    // Differs in case alone from P1's name, so the folder now holds a claim beyond P1's own and
    // the answer for P1 turns from false to true.
    upsert(record(u"P2"_qs, 2024, 5, {{ExportVariant::original, variantRecord(u"Img.heic"_qs)}}));
    storeRecord(album, u"P2"_qs, doneBody(u"Img.heic"_qs));
    for (const ExportPlacement& placement : {may2024(), album})
        EXPECT_TRUE(router->isNameClaimed(u"IMG.HEIC"_qs, placement, {}, u"P1"_qs, ExportVariant::original));

    // Without a month there is no folder to look in; the name is reported as claimed even though
    // nothing uses it.
    ExportPlacement noMonth = may2024();
    noMonth.id = u"timeline:2024"_qs;
    EXPECT_TRUE(router->isNameClaimed(u"new.HEIC"_qs, noMonth, {}, u"P3"_qs, ExportVariant::original));
}

// Damaged history or an import can name such a placement: the version fails, the process goes on.
TEST_F(RecordStoreRouterTest, ClaimsOfATimelinePlacementWithoutAMonthAreAnError)
{
    ExportPlacement noMonth = may2024();
    noMonth.id = u"timeline:2024"_qs;
    try {
        // Unlike isNameClaimed, which answers true for this placement, the claims themselves
        // throw.
        router->filenameClaims(noMonth, {}, u"P1"_qs, ExportVariant::original);
        FAIL() << "no error";
    } catch (const Error& error) {
        EXPECT_EQ(error.domain(), u"Export"_qs);
        EXPECT_EQ(error.code(), 11);
    }
}

TEST_F(RecordStoreRouterTest, ACollectionVariantIsDoneOnlyOnceFlushed)
{
    const ExportPlacement album = albumPlacement(u"A"_qs);
    storePlacement(album);
    storeRecord(album, u"P1"_qs, doneBody(u"IMG.HEIC"_qs));
    // The store already holds the variant as done, but its record has not been flushed, so a crash
    // could still lose it.
    EXPECT_FALSE(router->isCollectionVariantDone(album.id, u"P1"_qs, ExportVariant::original));
    run(router->flushRecords(album));
    EXPECT_TRUE(router->isCollectionVariantDone(album.id, u"P1"_qs, ExportVariant::original));
    EXPECT_FALSE(router->isCollectionVariantDone(album.id, u"P1"_qs, ExportVariant::edited));
}

TEST_F(RecordStoreRouterTest, ClearingRoutesOnlyAVariantInProgress)
{
    const ExportPlacement album = albumPlacement(u"A"_qs);
    storePlacement(album);
    storeRecord(album, u"P1"_qs, {{{u"original"_qs, variantRecord(u"IMG.HEIC"_qs, ExportStatus::inProgress)},
                                   {u"edited"_qs, variantRecord(u"IMG.JPG"_qs, ExportStatus::failed)}}});
    upsert(record(u"P1"_qs, 2024, 5, {{ExportVariant::original, variantRecord(u"IMG.HEIC"_qs, ExportStatus::inProgress)}}));
    // The edited variant is failed in the album and absent from the timeline, so clearing it must
    // change nothing; the original is in progress in both and goes.
    for (const ExportPlacement& placement : {album, may2024()}) {
        router->clearInProgressVariant(u"P1"_qs, placement, ExportVariant::edited);
        router->clearInProgressVariant(u"P1"_qs, placement, ExportVariant::original);
    }
    // Clearing starts clean-ups that finish later, so both stores are waited for before the
    // records are read.
    run(router->awaitCancellationCleanups());
    EXPECT_EQ(router->variantRecords(u"P1"_qs, album).keys(), QList{ExportVariant::edited});
    EXPECT_TRUE(router->variantRecords(u"P1"_qs, may2024()).isEmpty());
}

} // namespace
} // namespace lv::test
