/*
 * Exercises the pane that shows one album or other collection, along with the plain functions that
 * give it its query, titles, export button state and export placement. The pane tests show a
 * collection, wait for a complete snapshot, then change the selection, the album, the export
 * setting or the destination and read the result from the pane. They also watch the library's
 * observed queries, since the pane holds one for what it shows and must give it up when it
 * switches or hides. The table tests need no pane or library.
 */
#include "ui/library/collectioncontentview.h"

#include "collectionsfixture.h"
#include "destination/exportdestinationmanager.h"
#include "ui/export/paneexportbutton.h"
#include "ui/library/collectionassettile.h"
#include "ui/library/collectioncontentpresentation.h"
#include "ui/library/collectiongridsummary.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace lv {
namespace {

using test::run;
using test::settle;

class CollectionContentViewTest : public test::CollectionsFixture {
protected:
    // The order matters. Hiding the pane ends its query, the empty update clears its thumbnail
    // window, and only then is it destroyed; settle() lets leftover events run before the base
    // takes down the services that the pane was built on. The guard covers a test that stops
    // before it has shown a pane.
    void TearDown() override
    {
        if (pane) {
            pane->hide();
            run(pane->model().thumbnailAssets().update({}));
        }
        pane.reset();
        settle();
        CollectionsFixture::TearDown();
    }
    // Sets the selection before the pane is shown and returns once the first snapshot is complete,
    // so tests can read assets and texts right away.
    void showPane(const LibrarySelection& shown, const QString& title)
    {
        pane = std::make_unique<CollectionContentView>(core().photoLibraryManager(), records(),
                                                       core().exportDestinationManager(), core().exportManager(),
                                                       clock, &selection);
        pane->resize(800, 500);
        pane->setSelection(shown, title);
        pane->show();
        ASSERT_TRUE(waitFor([&] { return pane->model().hasCompleteSnapshot(); }));
    }
    // Asks the library manager and not the pane, so it tells whether the query is really held or
    // released.
    bool observes(const LibrarySelection& shown)
    {
        return core().photoLibraryManager().queryObservations().isObserved(collectionQuery(shown));
    }

    std::unique_ptr<CollectionContentView> pane;
};

// The key combines the kind of collection with its year, month or id, which keeps an album and a
// shared album apart even if their ids were equal. Months are written without padding, as in
// 2024-3.
TEST(CollectionPanePresentationTest, KeysTitlesAndQueriesFollowTheSelection)
{
    const struct {
        LibrarySelection selection;
        QString key;
        QString title;
        PhotoFetchScope scope;
    } cases[] = {
        {LibrarySelection::timelineYear(2024), QStringLiteral("timeline:2024"), QStringLiteral("Export Year"),
         PhotoFetchScope::timeline(2024)},
        {LibrarySelection::timelineMonth(2024, 3), QStringLiteral("timeline:2024-3"), QStringLiteral("Export Month"),
         PhotoFetchScope::timeline(2024, 3)},
        {LibrarySelection::album(QStringLiteral("A1")), QStringLiteral("album:A1"), QStringLiteral("Export Album"),
         PhotoFetchScope::album(QStringLiteral("A1"))},
        {LibrarySelection::sharedAlbum(QStringLiteral("S1")), QStringLiteral("shared-album:S1"),
         QStringLiteral("Export Shared Album"), PhotoFetchScope::sharedAlbum(QStringLiteral("S1"))},
        {LibrarySelection::favorites(), QStringLiteral("favorites"), QStringLiteral("Export Favorites"),
         PhotoFetchScope::favorites()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key.toStdString());
        EXPECT_EQ(collectionTaskKey(c.selection), c.key);
        EXPECT_EQ(collectionExportButtonTitle(c.selection), c.title);
        EXPECT_EQ(collectionQuery(c.selection), (PhotoLibraryQuery{c.scope, std::nullopt}));
    }
    // Folders stay out of the table because its rows also expect a query scope; here only their
    // key and button title are checked.
    EXPECT_EQ(collectionTaskKey(LibrarySelection::folder(QStringLiteral("F1"))), QStringLiteral("folder:F1"));
    EXPECT_EQ(collectionExportButtonTitle(LibrarySelection::folder(QStringLiteral("F1"))),
              QStringLiteral("Export Folder"));
}

// The reasons have an order of precedence: an unavailable folder is named first even while the
// history is still loading, and the state of the history counts only when the folder can be
// written. Both kinds of failed history give the same sentence, and the help text for the
// collection appears only when nothing blocks the export.
TEST(PaneExportButtonTest, TheHelpSaysWhatBlocksTheExport)
{
    const QString unreachable
        = QStringLiteral("Export folder is unavailable. Reconnect the drive or network share to export.");
    const QString blockedHistory
        = QString::fromUtf8("Export history isn’t available. Resolve the export history alert to export.");
    const struct {
        bool canExport;
        RecordStoreState history;
        PaneExportButton::State state;
    } cases[] = {
        {false, RecordStoreState::ready, {false, unreachable}},
        {false, RecordStoreState::loading, {false, unreachable}},
        {true, RecordStoreState::loading, {false, QString::fromUtf8("Loading export history…")}},
        {true, RecordStoreState::failed, {false, blockedHistory}},
        {true, RecordStoreState::persistenceFailed, {false, blockedHistory}},
        {true, RecordStoreState::ready,
         {true, QStringLiteral("Export every photo in this collection that isn't already exported.")}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PaneExportButton::state(c.canExport, unreachable, c.history, CollectionContentView::kExportHelp),
                  c.state);
}

// The plain case that the other tests vary: ten photos, none exported, a reachable destination and
// no notices.
TEST_F(CollectionContentViewTest, ShowsTheAlbumWithItsSummaryAndAnEnabledExportButton)
{
    showPane(LibrarySelection::album(trip), QStringLiteral("Trip"));
    EXPECT_EQ(pane->title(), QStringLiteral("Trip"));
    EXPECT_EQ(pane->model().assets().size(), 10);
    EXPECT_TRUE(observes(LibrarySelection::album(trip)));
    EXPECT_FALSE(pane->showsQualityNote());
    EXPECT_EQ(pane->exportButton().objectName(), QStringLiteral("collection-export-primary"));
    EXPECT_EQ(pane->exportButton().text(), QStringLiteral("Export Album"));
    EXPECT_TRUE(pane->exportButton().isEnabled());
    EXPECT_EQ(pane->exportButton().toolTip(),
              QStringLiteral("Export every photo in this collection that isn't already exported."));
    EXPECT_EQ(pane->summary().text(), QStringLiteral("0/10 exported"));
    EXPECT_FALSE(pane->showsLoadingNotice());
}

TEST_F(CollectionContentViewTest, AnEmptyAlbumSaysSoAndTheNoticeGoesWithAnAlbumThatHasPhotos)
{
    showPane(LibrarySelection::album(library.writer().createAlbum(QStringLiteral("Nothing yet"))),
             QStringLiteral("Nothing yet"));
    // An album is known to be empty only when loading has ended; until then an empty list may just
    // mean that nothing has arrived yet.
    ASSERT_TRUE(waitFor([&] { return !pane->model().isLoading(); }));
    EXPECT_EQ(pane->emptyNotice(), QStringLiteral("No photos in this album"));
    // The same pane moves on to an album with photos, so the notice has to be taken back and not
    // merely left unset.
    pane->setSelection(LibrarySelection::album(trip), QStringLiteral("Trip"));
    ASSERT_TRUE(waitFor([&] { return pane->model().assets().size() == 10; }));
    EXPECT_TRUE(pane->emptyNotice().isEmpty());
}

// The note needs both conditions. The shared album alone doesn't bring it up, and at the end an
// ordinary album hides it although originals are still included.
TEST_F(CollectionContentViewTest, TheQualityNoteShowsOnlyForASharedAlbumWithOriginals)
{
    showPane(LibrarySelection::sharedAlbum(friends), QStringLiteral("Friends"));
    EXPECT_FALSE(pane->showsQualityNote());
    // No settle() follows: the visible pane has to react to the setting within the call.
    core().exportManager().setVersionSelection(ExportVersionSelection::editedWithOriginals);
    EXPECT_TRUE(pane->showsQualityNote());
    EXPECT_EQ(CollectionContentView::qualityNoteText(),
              QStringLiteral("Shared albums only hold downscaled JPEGs, so Include originals is ignored here. "
                             "Lumvale saves the best version the library provides."));
    pane->setSelection(LibrarySelection::album(trip), QStringLiteral("Trip"));
    EXPECT_FALSE(pane->showsQualityNote());
}

TEST_F(CollectionContentViewTest, AnUnreachableDestinationDisablesTheButtonWithItsSentence)
{
    showPane(LibrarySelection::album(trip), QStringLiteral("Trip"));
    // Removing the folder on disk is not enough by itself here; the explicit identity check makes
    // the manager look again, and settle() lets the news reach the button that is already showing.
    ASSERT_TRUE(QDir(ui.destinationRoot()).removeRecursively());
    run(core().exportDestinationManager().checkRootIdentity());
    settle();
    EXPECT_FALSE(pane->exportButton().isEnabled());
    EXPECT_EQ(pane->exportButton().toolTip(),
              QStringLiteral("Export folder is unavailable. Reconnect the drive or network share to export."));
}

TEST_F(CollectionContentViewTest, SwitchingAlbumsReleasesTheFirstQueryAndLoadsTheSecond)
{
    showPane(LibrarySelection::album(trip), QStringLiteral("Trip"));
    CollectionContentView* before = pane.get();
    pane->setSelection(LibrarySelection::album(alps), QStringLiteral("Alps"));
    // The size is part of the condition because a complete snapshot could still be the first
    // album's. That one has ten photos, the second has five.
    ASSERT_TRUE(waitFor([&] { return pane->model().hasCompleteSnapshot() && pane->model().assets().size() == 5; }));
    EXPECT_EQ(pane.get(), before);
    EXPECT_TRUE(observes(LibrarySelection::album(alps)));
    EXPECT_FALSE(observes(LibrarySelection::album(trip)));
    EXPECT_EQ(pane->exportButton().text(), QStringLiteral("Export Album"));
    // Hiding has the same effect on the second query as switching had on the first, and it also
    // leaves the model without a scope.
    pane->hide();
    EXPECT_FALSE(observes(LibrarySelection::album(alps)));
    EXPECT_EQ(pane->model().currentScope(), std::nullopt);
}

TEST_F(CollectionContentViewTest, AChangeToTheAlbumReloadsItInPlace)
{
    showPane(LibrarySelection::album(trip), QStringLiteral("Trip"));
    QList<bool> loadingNotice;
    // Samples the notice at every change of the assets, as a notice that appeared only briefly
    // during the reload would be gone by the time the wait ends.
    QObject::connect(&pane->model(), &MonthViewModel::assetsChanged, [&] { loadingNotice << pane->showsLoadingNotice(); });
    QSignalSpy replaced(&pane->model(), &MonthViewModel::assetsReplaced);
    library.writer().addToAlbum(trip, {library.add({})});
    // Ten photos plus the one just added. The list must be replaced once, not emptied and filled
    // again.
    ASSERT_TRUE(waitFor([&] { return pane->model().assets().size() == 11; }));
    EXPECT_EQ(replaced.count(), 1);
    EXPECT_FALSE(loadingNotice.contains(true));
}

TEST_F(CollectionContentViewTest, FavoritesHasItsPlacementWithoutTheTreeAndAlbumsWaitForIt)
{
    // Both exports run to the end before any lookup, so placements for the favorites and for the
    // album are on record.
    core().exportManager().startExportFavorites();
    core().exportManager().startExportAlbum(trip);
    ui.waitUntilIdle();
    loadTree();
    // An empty optional stands for a tree that hasn't been loaded. Favorites can be placed without
    // it, while an album gets no placement until the tree is there, even though its export is
    // recorded.
    const std::optional<QList<PhotoCollectionDescriptor>> noTree;
    EXPECT_TRUE(collectionPlacement(records(), LibrarySelection::favorites(), noTree));
    EXPECT_FALSE(collectionPlacement(records(), LibrarySelection::album(trip), noTree));
    const std::optional<ExportPlacement> placement
        = collectionPlacement(records(), LibrarySelection::album(trip), refresh().tree());
    ASSERT_TRUE(placement);

    showPane(LibrarySelection::album(trip), QStringLiteral("Trip"));
    ASSERT_TRUE(pane->tile().placement());
    // The pane must arrive at the same placement as the direct lookup, or its summary would count
    // against another one and not reach 10/10.
    EXPECT_EQ(pane->tile().placement()->id, placement->id);
    EXPECT_EQ(pane->summary().text(), QStringLiteral("10/10 exported"));
}

} // namespace
} // namespace lv
