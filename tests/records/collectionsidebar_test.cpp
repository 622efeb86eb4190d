/*
 * Drives the sidebar rows of the collection record store through one small tree of favorites,
 * folders and albums. SetUp stores placements and done records under destination A, hands the tree
 * to the store and publishes once, so a test starts from known counts. The tests then change
 * records, the tree or the destination and read the rows back through sidebarStatus, sidebarValue
 * or the change signals. A stored record reaches the committed values and signals after publish()
 * has moved the clock and settled the store.
 */
#include "collectionrecordstorefixture.h"

#include "records/exportplacementresolver.h"

#include <QSignalSpy>

namespace lv::test {
namespace {

using Kind = PhotoCollectionDescriptor::Kind;

// The title doubles as the local identifier, while the tree id gets an "id-" prefix. Album X is
// therefore selected with "X", but its descriptor id is "id-X".
PhotoCollectionDescriptor node(Kind kind, const QString& title, const QStringList& path,
                               QList<PhotoCollectionDescriptor> children = {})
{
    return {u"id-"_qs + title, title, title, kind, path, std::move(children)};
}

// Favorites and a folder Trips with albums X (3 exported) and Y (4), a shared
// album S (5), an album N never exported, and a sub-folder with album Z (2).
class CollectionSidebarTest : public CollectionRecordStoreTest {
protected:
    void SetUp() override
    {
        CollectionRecordStoreTest::SetUp();
        configureCollections(u"A"_qs);
        const QStringList trips{u"Trips"_qs};
        x = node(Kind::album, u"X"_qs, trips);
        y = node(Kind::album, u"Y"_qs, trips);
        z = node(Kind::album, u"Z"_qs, {u"Trips"_qs, u"Old"_qs});
        shared = node(Kind::sharedAlbum, u"S"_qs, trips);
        never = node(Kind::album, u"N"_qs, trips);
        // The folder holds copies of its children, so the albums have to be filled in before it.
        tripsFolder = node(Kind::folder, u"Trips"_qs, {},
                      {x, y, shared, never, node(Kind::folder, u"Old"_qs, trips, {z})});
        favorites = {u"favorites"_qs, std::nullopt, u"Favorites"_qs, Kind::favorites, {}, {}};
        // The counts differ from album to album, so a wrong sum shows which album was added or
        // left out. The album N gets no placement at all.
        exportAssets(resolver.albumPlacement(x, u"X"_qs), 3);
        exportAssets(resolver.albumPlacement(y, u"Y"_qs), 4);
        exportAssets(resolver.albumPlacement(z, u"Z"_qs), 2);
        exportAssets(resolver.sharedAlbumPlacement(shared, u"S"_qs), 5);
        exportAssets(resolver.favoritesPlacement(), 1);
        collections->setSidebarDescriptors({favorites, tripsFolder});
        // Publishing here keeps the SetUp records out of the signals that a test counts later.
        publish();
    }
    // Asset ids are the placement id plus an index from 0. A second call for the same placement
    // would reuse those ids instead of naming new assets.
    void exportAssets(const ExportPlacement& placement, int count)
    {
        storePlacement(placement);
        for (int i = 0; i < count; ++i)
            storeRecord(placement, placement.id + QString::number(i), doneBody(u"IMG.HEIC"_qs));
    }
    void publish()
    {
        clock->advance(0.2);
        settle();
    }
    using Value = Store::SidebarStatus::Value;

    // With a constant clock, resolving the same album again in a test brings in no new date.
    ExportPlacementResolver resolver{[] { return Date(1); }};
    PhotoCollectionDescriptor x, y, z, shared, never, tripsFolder, favorites;
};

TEST_F(CollectionSidebarTest, RowValuesComeFromTheStoredPlacements)
{
    // The folder adds X, Y and the nested Z: 3 + 4 + 2 = 9. The 5 of shared album S are not part
    // of the sum, although S sits in the same folder.
    EXPECT_EQ(collections->sidebarStatus(tripsFolder)->committed(), (Value{true, 9}));
    EXPECT_EQ(collections->sidebarStatus(x)->committed(), (Value{true, 3}));
    EXPECT_EQ(collections->sidebarStatus(shared)->committed(), (Value{true, 5}));
    EXPECT_EQ(collections->sidebarStatus(never)->committed(), (Value{false, 0}));
    EXPECT_EQ(collections->sidebarStatus(favorites)->committed(), (Value{true, 1}));
    // Both calls must return the same object, because the other tests keep the pointer and connect
    // to its signal.
    EXPECT_EQ(collections->sidebarStatus(x), collections->sidebarStatus(x));

    // A renamed album keeps its stored folder and its count.
    PhotoCollectionDescriptor renamed = x;
    renamed.title = u"X2"_qs;
    EXPECT_EQ(collections->sidebarValue(renamed), (Value{true, 3}));

    const LibrarySelection month = LibrarySelection::timelineMonth(2024, 5);
    EXPECT_EQ(collections->resolvePlacement(month, {x}), std::nullopt);
    EXPECT_EQ(collections->resolvePlacement(LibrarySelection::folder(tripsFolder.id), {tripsFolder}), std::nullopt);
    EXPECT_EQ(collections->resolvePlacement(LibrarySelection::album(u"X"_qs), {x})->relativePath,
              u"Collections/Albums/Trips/X/"_qs);
}

TEST_F(CollectionSidebarTest, OneDoneVariantAnnouncesOnlyItsAlbumRowOnce)
{
    Store::SidebarStatus* rowX = collections->sidebarStatus(x);
    Store::SidebarStatus* rowY = collections->sidebarStatus(y);
    Store::SidebarStatus* rowTrips = collections->sidebarStatus(tripsFolder);
    QSignalSpy xChanges(rowX, &Store::SidebarStatus::committedChanged);
    QSignalSpy yChanges(rowY, &Store::SidebarStatus::committedChanged);
    QSignalSpy tripsChanges(rowTrips, &Store::SidebarStatus::committedChanged);
    QSignalSpy tiles(collections.get(), &Store::tileRecordsChanged);

    // One asset is written twice within the window, the second time with an extra edited variant.
    // The row goes from 3 to 4, so it counts assets, not variants, and both writes share one
    // signal.
    const ExportPlacement placementX = resolver.albumPlacement(x, u"X"_qs);
    storeRecord(placementX, u"new"_qs, doneBody(u"NEW.HEIC"_qs));
    Body second = doneBody(u"NEW.HEIC"_qs);
    second.variants.insert(u"edited"_qs, variantRecord(u"NEW.JPG"_qs));
    storeRecord(placementX, u"new"_qs, second);
    EXPECT_EQ(xChanges.count(), 0) << "published only after the coalescing window";
    publish();

    EXPECT_EQ(xChanges.count(), 1);
    EXPECT_EQ(rowX->committed(), (Value{true, 4}));
    EXPECT_EQ(yChanges.count(), 0);
    // The folder contains X, so its own total moves from 9 to 10 and it announces once too.
    EXPECT_EQ(tripsChanges.count(), 1);
    EXPECT_EQ(rowTrips->committed(), (Value{true, 10}));
    ASSERT_EQ(tiles.count(), 1);
    EXPECT_EQ(tiles.at(0).at(0).value<QSet<CollectionTileRecordKey>>(),
              (QSet<CollectionTileRecordKey>{{placementX.id, u"new"_qs}}));
}

TEST_F(CollectionSidebarTest, RefreshFromInsideAnAnnouncementJoinsTheRunningLoop)
{
    Store::SidebarStatus* rowX = collections->sidebarStatus(x);
    Store::SidebarStatus* rowY = collections->sidebarStatus(y);
    QSignalSpy yChanges(rowY, &Store::SidebarStatus::committedChanged);
    const ExportPlacement placementY = resolver.albumPlacement(y, u"Y"_qs);
    int xAnnouncements = 0;
    QObject::connect(rowX, &Store::SidebarStatus::committedChanged, [&] {
        ++xAnnouncements;
        // The record for Y is added on the first announcement only. A repeated one is still
        // counted and fails the check at the end.
        if (xAnnouncements > 1)
            return;
        storeRecord(placementY, u"late"_qs, doneBody(u"LATE.HEIC"_qs));
        collections->refreshSidebarStatuses();
        EXPECT_EQ(yChanges.count(), 0) << "the running loop publishes it, not a second one";
    });
    storeRecord(resolver.albumPlacement(x, u"X"_qs), u"new"_qs, doneBody(u"NEW.HEIC"_qs));
    // This is the single publish of the test, so the record for Y, added during it, must come out
    // of the same run: 4 + 1 = 5.
    publish();

    EXPECT_EQ(xAnnouncements, 1);
    EXPECT_EQ(yChanges.count(), 1);
    EXPECT_EQ(rowY->committed(), (Value{true, 5}));
}

TEST_F(CollectionSidebarTest, RowsFollowTheTreeAndThePendingConfiguration)
{
    Store::SidebarStatus* rowX = collections->sidebarStatus(x);
    collections->setSidebarDescriptors({favorites});
    EXPECT_NE(collections->sidebarStatus(x), rowX);

    storePlacement(albumPlacement(u"unflushed"_qs));
    collections->configure(u"B"_qs);
    ASSERT_TRUE(collections->configurationPending());
    // While the switch to B is pending, the counts of A are already gone. The folder still reads
    // true with 0, whereas the album turns false.
    EXPECT_EQ(collections->sidebarValue(tripsFolder), (Value{true, 0}));
    EXPECT_EQ(collections->sidebarValue(x), (Value{false, 0}));
    EXPECT_EQ(collections->placementSummary(resolver.albumPlacement(x, u"X"_qs)).totalCount, 0);
    // Lets the pending switch finish before the fixture is torn down.
    run(collections->waitUntilSettled());
    settle();
}

} // namespace
} // namespace lv::test
