/*
 * Drives the collections sidebar as a whole over the fixture's library: its rows and badges, the
 * selection it shares with the timeline, open folders, retried and held counts, folder export and
 * the hint for shared albums. Tests read rows through the model by descriptor id and poll until
 * the expected badge appears, since tree and counts arrive asynchronously. Where the timing or the
 * number of counts matters, a scripted library stands in for the service that the sidebar counts
 * through, while the tree still comes from the fixture's library.
 */
#include "ui/library/collectionssidebarview.h"

#include "collectionsfixture.h"
#include "platform/core/inmemoryuserdefaults.h"
#include "ui/export/paneexportbutton.h"
#include "ui/library/collectioncontentview.h"
#include "ui/library/collectionssidebarmodel.h"
#include "ui/library/monthviewmodel.h"
#include "ui/library/sharedalbumshintsection.h"

#include <QAction>
#include <QItemSelectionModel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTreeView>

#include <gtest/gtest.h>

namespace lv {
namespace {

using test::run;
using test::settle;

// Holds one sidebar at a time over the fixture's library. Tests that must act before the counts
// arrive build it with makeSidebar(); the others use showSidebar(), which returns once the folder
// sums are in.
class CollectionsSidebarTest : public test::CollectionsFixture {
protected:
    explicit CollectionsSidebarTest(bool withSharedAlbum = true)
        : CollectionsFixture(withSharedAlbum)
    {
    }
    void TearDown() override
    {
        // The view was built over the core's services, so it is destroyed, and what it leaves
        // pending gets to settle, before the base fixture tears down.
        sidebar.reset();
        settle();
        CollectionsFixture::TearDown();
    }
    std::unique_ptr<CollectionsSidebarView> makeSidebar(PhotoLibraryService* service = nullptr)
    {
        // Only the second argument is replaced by a given service, and it is the one the counts go
        // through. The first stays the real manager, so a scripted library changes the numbers and
        // not the tree.
        return std::make_unique<CollectionsSidebarView>(
            core().photoLibraryManager(), service ? *service : core().photoLibraryManager(), records(),
            core().exportDestinationManager(), core().exportManager(), *ui.defaults);
    }
    void showSidebar(PhotoLibraryService* service = nullptr)
    {
        sidebar = makeSidebar(service);
        sidebar->resize(280, 600);
        sidebar->show();
        // A folder's entry exists only after its albums have been summed, so its presence means
        // that the counting got that far. A failed ASSERT here leaves only this helper; the
        // calling test goes on.
        ASSERT_TRUE(waitFor([&] { return sidebar->model().counts().contains(QStringLiteral("folder:") + travel); }));
    }
    // Looks the row up anew on each call. A model index must not be kept across a reload, and the
    // result is invalid while the id has no row.
    QModelIndex row(const QString& descriptorId) const { return sidebar->model().indexOfId(descriptorId); }
    QString badge(const QString& descriptorId) const
    {
        // A symbol wins over text, so a finished album reads "checkmark.circle.fill" and an
        // untouched one "10". An invalid index gives empty data and thus an empty string, which
        // lets waitFor poll this before the row exists.
        const QModelIndex index = row(descriptorId);
        const QString symbol = index.data(CollectionsSidebarModel::BadgeSymbolRole).toString();
        return symbol.isEmpty() ? index.data(CollectionsSidebarModel::BadgeTextRole).toString() : symbol;
    }
    QStringList headers() const
    {
        QStringList titles;
        for (const QModelIndex& section : sidebar->model().sectionIndexes())
            titles << section.data().toString();
        return titles;
    }

    std::unique_ptr<CollectionsSidebarView> sidebar;
};

TEST_F(CollectionsSidebarTest, ShowsFavoritesTheAlbumsWithFolderSumsAndTheSharedAlbums)
{
    showSidebar();
    EXPECT_EQ(headers(), (QStringList{QStringLiteral("Favorites"), QStringLiteral("Albums"),
                                      QStringLiteral("Shared Albums")}));
    // Travel's 18 is Trip 10 + Alps 5 + Early 3, so the sum reaches through the sub-folder Old,
    // which itself shows Early's 3. Empty shows "0" and not a blank badge.
    const struct {
        QString id;
        QString badge;
        QString title;
    } rows[] = {
        {QStringLiteral("favorites"), QStringLiteral("2"), QStringLiteral("Favorites")},
        {QStringLiteral("folder:") + travel, QStringLiteral("18"), QStringLiteral("Travel")},
        {QStringLiteral("folder:") + old, QStringLiteral("3"), QStringLiteral("Old")},
        {QStringLiteral("folder:") + empty, QStringLiteral("0"), QStringLiteral("Empty")},
        {QStringLiteral("album:") + trip, QStringLiteral("10"), QStringLiteral("Trip")},
        {QStringLiteral("album:") + early, QStringLiteral("3"), QStringLiteral("Early")},
        {QStringLiteral("shared-album:") + friends, QStringLiteral("2"), QStringLiteral("Friends")},
    };
    for (const auto& expected : rows) {
        SCOPED_TRACE(expected.id.toStdString());
        ASSERT_TRUE(row(expected.id).isValid());
        EXPECT_EQ(badge(expected.id), expected.badge);
        EXPECT_EQ(row(expected.id).data().toString(), expected.title);
        EXPECT_EQ(row(expected.id).data(CollectionsSidebarModel::AccessibilityIdRole).toString(),
                  QStringLiteral("collection-row:") + expected.id);
    }
    // Headers are not rows one can pick.
    EXPECT_FALSE(sidebar->model().flags(sidebar->model().sectionIndexes().first()).testFlag(Qt::ItemIsSelectable));
    EXPECT_EQ(row(QStringLiteral("album:") + early).parent(), row(QStringLiteral("folder:") + old));
    EXPECT_TRUE(sidebar->hint()->isHidden());
    EXPECT_FALSE(sidebar->errorRow()->isVisibleTo(sidebar.get()));
}

TEST_F(CollectionsSidebarTest, ListSelectionEditsOnlyTheCollectionHalfOfTheSharedSet)
{
    showSidebar();
    const LibrarySelection month = LibrarySelection::timelineMonth(2024, 5);
    QSignalSpy changes(sidebar.get(), &CollectionsSidebarView::selectionSetChanged);
    // A month has no row in this list, so nothing appears selected. The sidebar must still keep it
    // in the set, as the checks below rely on.
    sidebar->setSelectionSet({month});
    EXPECT_TRUE(sidebar->tree()->selectionModel()->selectedIndexes().isEmpty());

    QItemSelectionModel* list = sidebar->tree()->selectionModel();
    list->select(row(QStringLiteral("album:") + trip), QItemSelectionModel::Select);
    list->select(row(QStringLiteral("folder:") + old), QItemSelectionModel::Select);
    EXPECT_EQ(sidebar->selectionSet(),
              (QSet<LibrarySelection>{month, LibrarySelection::album(trip), LibrarySelection::folder(old)}));

    list->clearSelection();
    EXPECT_EQ(sidebar->selectionSet(), QSet<LibrarySelection>{month});
    // The month set from outside, the two rows selected and the clearing make four changes, one
    // signal each. Clearing two rows at once counts as one.
    EXPECT_EQ(changes.count(), 4);

    // A set given from outside shows as selected rows, Favorites included.
    sidebar->setSelectionSet({month, LibrarySelection::favorites()});
    EXPECT_TRUE(list->isSelected(row(QStringLiteral("favorites"))));
}

TEST_F(CollectionsSidebarTest, OpenFoldersStayOpenAcrossReloads)
{
    showSidebar();
    sidebar->tree()->expand(row(QStringLiteral("folder:") + travel));
    EXPECT_EQ(sidebar->expandedFolders(), QSet<QString>{QStringLiteral("folder:") + travel});
    library.writer().createAlbum(QStringLiteral("New"));
    // The top level held Travel, Empty and Friends; New makes it 4. Waiting for that size shows
    // that the reloaded tree is in place, so the checks below don't look at the old one.
    ASSERT_TRUE(waitFor([&] { return row(QStringLiteral("album:") + trip).isValid() && sidebar->model().tree().size() == 4; }));
    EXPECT_TRUE(sidebar->tree()->isExpanded(row(QStringLiteral("folder:") + travel)));
    EXPECT_FALSE(sidebar->tree()->isExpanded(row(QStringLiteral("folder:") + old)));
}

TEST_F(CollectionsSidebarTest, ACollectionOpenedFromElsewhereOpensItsFoldersAndShowsSelected)
{
    showSidebar();
    QTreeView* tree = sidebar->tree();
    const QString travelRow = QStringLiteral("folder:") + travel;
    const QString oldRow = QStringLiteral("folder:") + old;
    ASSERT_FALSE(tree->isExpanded(row(travelRow)));
    sidebar->setSelectionSet({LibrarySelection::folder(travel)});

    // What the folder pane's drill-down does, two folders deep.
    sidebar->setSelectionSet({LibrarySelection::album(early)});
    // Early lies in Old, which lies in Travel. Both must open, as a row under a closed ancestor
    // would be selected but out of sight.
    EXPECT_TRUE(tree->isExpanded(row(travelRow)));
    EXPECT_TRUE(tree->isExpanded(row(oldRow)));
    EXPECT_EQ(tree->selectionModel()->selectedIndexes(), QModelIndexList{row(QStringLiteral("album:") + early)});
    EXPECT_EQ(sidebar->expandedFolders(), (QSet<QString>{travelRow, oldRow}));

    // A folder the user closes stays closed while its album stays selected.
    tree->collapse(row(oldRow));
    // The set changes, but Early was already in it. Only a newly selected collection opens its
    // folders; otherwise each later change would undo what the user closed.
    sidebar->setSelectionSet({LibrarySelection::album(early), LibrarySelection::timelineMonth(2024, 5)});
    EXPECT_FALSE(tree->isExpanded(row(oldRow)));
}

TEST_F(CollectionsSidebarTest, PressingRetryTwiceAppliesOnlyTheLastRun)
{
    test::ScriptedLibrary scripted(core().photoLibraryManager());
    int generation = 0;
    int applied = 0;
    scripted.total = [&](const PhotoFetchScope&) -> Task<qint64> {
        // The run's number is taken before the sleep, because the test raises `generation` while
        // this count is waiting. The value then tells which run it came from: 0, 100 or 200.
        const int mine = generation;
        // The first retried run is still counting when Retry is pressed again.
        if (mine == 1)
            co_await manual->sleepFor(10);
        ++applied;
        co_return mine * 100;
    };
    // The first load runs as generation 0, which doesn't sleep, so the sidebar gets its counts
    // without help from the clock.
    showSidebar(&scripted);
    auto* retry = sidebar->findChild<QPushButton*>(QStringLiteral("collections-tree-retry"));
    ASSERT_TRUE(retry);
    generation = 1;
    retry->click();
    // The first retry must be under way before the second click, or there would be no older run
    // left to be overtaken.
    ASSERT_TRUE(test::detail::spinUntil([&] { return sidebar->loadingTask().isRunning(); }, QDeadlineTimer(lv::test::defaultRunDeadline)));
    settle();
    generation = 2;
    retry->click();
    ASSERT_TRUE(waitFor([&] { return badge(QStringLiteral("album:") + trip) == QStringLiteral("200"); }));
    // Goes past the 10 that the first retry sleeps. Were its counts still applied, Trip would fall
    // back from 200 to 100 here.
    manual->advance(20);
    settle();
    EXPECT_EQ(badge(QStringLiteral("album:") + trip), QStringLiteral("200"));
    // Three albums of 200 each lie below Travel. A sum mixed from both runs would come out lower.
    EXPECT_EQ(badge(QStringLiteral("folder:") + travel), QStringLiteral("600"));
}

TEST_F(CollectionsSidebarTest, HeldCountsAskTheLibraryNothingUntilReleasedWhileTheTreeShows)
{
    test::ScriptedLibrary scripted(core().photoLibraryManager());
    QList<PhotoFetchScope::Kind> asked;
    scripted.total = [&](const PhotoFetchScope& scope) -> Task<qint64> {
        asked.append(scope.kind);
        co_return 1;
    };
    // Built with makeSidebar() because showSidebar() waits for a folder sum, which can't arrive
    // while counts are held. The hold is set before the view is shown, so no load can start
    // counting ahead of it.
    sidebar = makeSidebar(&scripted);
    sidebar->setCountsHeld(true);
    sidebar->show();
    ASSERT_TRUE(waitFor([&] { return row(QStringLiteral("album:") + trip).isValid(); }));
    // Gives a count that was started in spite of the hold the time to reach `asked`; without this
    // wait the list could be empty merely because it was read too early.
    ui.waitUntilIdle();
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_TRUE(sidebar->model().counts().isEmpty());

    sidebar->setCountsHeld(false);
    ASSERT_TRUE(waitFor([&] { return badge(QStringLiteral("album:") + trip) == QStringLiteral("1"); }));
    EXPECT_EQ(asked.first(), PhotoFetchScope::Kind::favorites);
    // Each scope answers 1, so the three albums below Travel add up to 3.
    EXPECT_EQ(badge(QStringLiteral("folder:") + travel), QStringLiteral("3"));
}

TEST_F(CollectionsSidebarTest, ExportingAnAlbumTurnsItsBadgeToTheCheckAndItsFolderToTheShare)
{
    showSidebar();
    CollectionContentView pane(core().photoLibraryManager(), records(), core().exportDestinationManager(),
                               core().exportManager(), clock, &selection);
    pane.setSelection(LibrarySelection::album(trip), QStringLiteral("Trip"));
    pane.show();
    ASSERT_TRUE(waitFor([&] { return pane.model().hasCompleteSnapshot(); }));
    // The spy starts after the first load, so it sees only what the export causes. A model reset
    // would make the tree view lose its open folders and selection, so badges have to change in
    // place.
    QSignalSpy resets(&sidebar->model(), &QAbstractItemModel::modelReset);
    pane.exportButton().click();
    ui.waitUntilIdle();
    ASSERT_TRUE(waitFor([&] { return badge(QStringLiteral("album:") + trip) == QStringLiteral("checkmark.circle.fill"); }));
    EXPECT_EQ(exportedFiles(QStringLiteral("Collections/Albums/Travel/Trip")).size(), 10);
    // Trip's 10 photos are exported out of the 18 below Travel, so the folder shows a share in
    // orange. Alps has none exported and keeps its plain count.
    EXPECT_EQ(badge(QStringLiteral("folder:") + travel), QStringLiteral("10/18"));
    EXPECT_EQ(row(QStringLiteral("folder:") + travel).data(CollectionsSidebarModel::BadgeToneRole).toInt(),
              int(TimelineRowBadge::Tone::orange));
    EXPECT_EQ(badge(QStringLiteral("album:") + alps), QStringLiteral("5"));
    EXPECT_EQ(resets.count(), 0);
    // The pane is a local object and goes before the fixture's services. Its thumbnail requests
    // are emptied and waited for here, so none is left running for a pane that is gone.
    pane.hide();
    run(pane.model().thumbnailAssets().update({}));
}

TEST_F(CollectionsSidebarTest, ExportFolderTakesEveryAlbumBelowAndWaitsForRunningWork)
{
    showSidebar();
    // The caller owns the returned menu. Its item is enabled or not according to the state at the
    // time of the call, so each check below asks for a new menu.
    std::unique_ptr<QMenu> menu(sidebar->folderMenu(row(QStringLiteral("folder:") + travel)));
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->actions().size(), 1);
    QAction* item = menu->actions().first();
    EXPECT_EQ(item->text(), QStringLiteral("Export Folder"));
    EXPECT_TRUE(item->isEnabled());
    item->trigger();
    // Triggering queues the work at once, before the event loop turns. That is why a menu built
    // right after it already finds the export running.
    EXPECT_TRUE(core().exportManager().hasExportWork());
    std::unique_ptr<QMenu> whileRunning(sidebar->folderMenu(row(QStringLiteral("folder:") + travel)));
    EXPECT_FALSE(whileRunning->actions().first()->isEnabled());
    ui.waitUntilIdle();
    EXPECT_EQ(exportedFiles(QStringLiteral("Collections/Albums/Travel/Alps")).size(), 5);
    EXPECT_EQ(exportedFiles(QStringLiteral("Collections/Albums/Travel/Old/Early")).size(), 3);
    ASSERT_TRUE(waitFor([&] { return badge(QStringLiteral("folder:") + travel) == QStringLiteral("checkmark.circle.fill"); }));

    // An empty folder has nothing to export; a folder in a wider selection exports the selection.
    std::unique_ptr<QMenu> onEmpty(sidebar->folderMenu(row(QStringLiteral("folder:") + empty)));
    EXPECT_FALSE(onEmpty->actions().first()->isEnabled());
    // The month belongs to the timeline and isn't counted: folder and album make "2 Items". With
    // only the folder and the month left, one collection remains and the text is "Export Folder"
    // again.
    sidebar->setSelectionSet({LibrarySelection::folder(travel), LibrarySelection::album(trip),
                              LibrarySelection::timelineMonth(2024, 5)});
    std::unique_ptr<QMenu> onSelection(sidebar->folderMenu(row(QStringLiteral("folder:") + travel)));
    EXPECT_EQ(onSelection->actions().first()->text(), QStringLiteral("Export 2 Items"));
    sidebar->setSelectionSet({LibrarySelection::folder(travel), LibrarySelection::timelineMonth(2024, 5)});
    std::unique_ptr<QMenu> alone(sidebar->folderMenu(row(QStringLiteral("folder:") + travel)));
    EXPECT_EQ(alone->actions().first()->text(), QStringLiteral("Export Folder"));
}

class CollectionsSidebarWithoutSharedAlbumsTest : public CollectionsSidebarTest {
protected:
    // The test framework needs a constructor without arguments, so the choice to leave out the
    // shared album is fixed here.
    CollectionsSidebarWithoutSharedAlbumsTest()
        : CollectionsSidebarTest(false)
    {
    }
};

TEST_F(CollectionsSidebarWithoutSharedAlbumsTest, TheHintStandsInForSharedAlbumsUntilDismissedForGood)
{
    showSidebar();
    EXPECT_EQ(headers(), (QStringList{QStringLiteral("Favorites"), QStringLiteral("Albums")}));
    ASSERT_TRUE(sidebar->hint()->isVisibleTo(sidebar.get()));
    auto* dismiss = sidebar->hint()->findChild<QPushButton*>(QStringLiteral("shared-albums-hint-dismiss"));
    ASSERT_TRUE(dismiss);
    EXPECT_EQ(dismiss->text(), QStringLiteral("Don't show again"));
    dismiss->click();
    EXPECT_FALSE(sidebar->hint()->isVisibleTo(sidebar.get()));
    EXPECT_EQ(ui.defaults->value(QStringLiteral("photoExport.collections.sharedAlbumsHintDismissed")), QVariant(true));

    // A second sidebar over the same defaults replaces the first. The hint must stay hidden there
    // too, which shows that the dismissal is read from the stored value and not kept in the view.
    showSidebar();
    EXPECT_FALSE(sidebar->hint()->isVisibleTo(sidebar.get()));
}

} // namespace
} // namespace lv
