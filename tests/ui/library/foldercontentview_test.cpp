/*
 * Drives a FolderContentView with mouse clicks, key presses and menu actions over the fixture's
 * photo library, then checks its state, texts and export button. Most tests open the pane through
 * showPane, which waits until the photo counts have loaded, and then address tiles by descriptor
 * id through tile and click. Two tests put a scripted service between the pane and the library
 * whose answers wait on a manual clock, so a library change or a hide can land in the middle of a
 * load. TearDown releases the pane before the fixture it was built on.
 */
#include "ui/library/foldercontentview.h"

#include "collectionsfixture.h"
#include "ui/export/autosyncawareexportbutton.h"
#include "ui/library/foldertilesmodel.h"
#include "ui/library/foldertileview.h"

#include <QAction>
#include <QApplication>
#include <QListView>
#include <QMenu>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace lv {
namespace {

using test::run;
using test::settle;

class FolderContentViewTest : public test::CollectionsFixture {
protected:
    void TearDown() override
    {
        // The pane was built with the fixture's managers and a pointer to its selection, so it has
        // to go before the base class tears down.
        pane.reset();
        settle();
        CollectionsFixture::TearDown();
    }
    // Without a service, the photo library manager fills both roles. A test that passes its own
    // service changes what the pane loads through it, while the first argument stays the real
    // manager.
    void showPane(const QString& folderId, const QString& title, PhotoLibraryService* service = nullptr)
    {
        pane = std::make_unique<FolderContentView>(core().photoLibraryManager(),
                                                   service ? *service : core().photoLibraryManager(), records(),
                                                   core().exportDestinationManager(), core().exportManager(),
                                                   core().accessibility(), &selection);
        pane->resize(900, 600);
        pane->setFolder(folderId, title);
        pane->show();
        // Counts arrive asynchronously, so waiting for both the folder and the end of counting
        // lets callers assert on totals straight away. A service that holds counts back on the
        // manual clock would keep this from finishing.
        ASSERT_TRUE(waitFor([&] { return pane->state().folder && !pane->state().isLoadingCounts; }));
    }
    // Scans the rows for a prefixed descriptor id such as the ones tripTile() returns. An id that
    // is not a direct child gives an invalid index, whose row() is -1.
    QModelIndex tile(const QString& childId) const
    {
        const FolderTilesModel& model = pane->tilesModel();
        for (int row = 0; row < model.rowCount(); ++row) {
            if (model.child(row).id == childId)
                return model.index(row);
        }
        return {};
    }
    void click(const QString& childId, Qt::KeyboardModifiers modifiers = {})
    {
        const QModelIndex index = tile(childId);
        ASSERT_TRUE(index.isValid());
        // The click goes to the viewport because visualRect() answers in viewport coordinates.
        QTest::mouseClick(pane->tiles()->viewport(), Qt::LeftButton, modifiers,
                          pane->tiles()->visualRect(index).center());
        settle();
    }
    // Tile ids are the raw collection id behind a kind prefix. The same keys appear in
    // countsByDescriptorId and selectedChildIds, whereas LibrarySelection and startExportAlbum
    // take the raw id.
    QString tripTile() const { return QStringLiteral("album:") + trip; }
    QString alpsTile() const { return QStringLiteral("album:") + alps; }
    QString oldTile() const { return QStringLiteral("folder:") + old; }
    QString laterTile() const { return QStringLiteral("folder:") + later; }

    std::unique_ptr<FolderContentView> pane;
};

TEST_F(FolderContentViewTest, ShowsTheFolderChildrenWithTheirCountsAndTheExportOfEveryAlbum)
{
    showPane(travel, QStringLiteral("Travel"));
    EXPECT_EQ(pane->title(), QStringLiteral("Travel"));
    EXPECT_EQ(pane->tilesModel().rowCount(), 4);
    EXPECT_EQ(pane->state().countsByDescriptorId.value(tripTile()), 10);
    EXPECT_EQ(pane->state().countsByDescriptorId.value(oldTile()), 3);
    // This album is not one of the four tiles; it lies below the old folder, yet it has its own
    // entry in the counts.
    EXPECT_EQ(pane->state().countsByDescriptorId.value(QStringLiteral("album:") + early), 3);
    // The total covers albums at any depth shown here: 10 in trip, 5 in alps and 3 in the album
    // inside old make 18. The later folder adds no album, which leaves three.
    EXPECT_EQ(pane->summaryText(), QString::fromUtf8("3 albums · 0/18 exported"));
    EXPECT_EQ(pane->summarySymbol(), QStringLiteral("circle"));
    EXPECT_EQ(pane->exportButton().text(), QStringLiteral("Export 3 Albums"));
    EXPECT_TRUE(pane->exportButton().isEnabled());
    EXPECT_EQ(pane->exportButton().toolTip(),
              QStringLiteral("Export every photo in every album under this folder that isn't already exported."));
    EXPECT_TRUE(pane->placeholderText().isEmpty());
}

TEST_F(FolderContentViewTest, AnEmptyFolderSaysSoAndHasNothingToExport)
{
    // With no albums below the folder, the button falls back to its generic title instead of
    // "Export 0 Albums", and the tooltip gives the reason it is disabled.
    showPane(empty, QStringLiteral("Empty"));
    EXPECT_EQ(pane->placeholderText(), QStringLiteral("This folder is empty"));
    EXPECT_EQ(pane->exportButton().text(), QStringLiteral("Export Folder"));
    EXPECT_FALSE(pane->exportButton().isEnabled());
    EXPECT_EQ(pane->exportButton().toolTip(), QStringLiteral("This folder has no albums to export"));
}

TEST_F(FolderContentViewTest, ClicksAndShortcutsPickChildrenAsTheModifiersSay)
{
    enum class Step { click, selectAll, escape };
    struct Action {
        Step step;
        // Only click steps read the child and the modifiers; select all and escape leave them at
        // their defaults.
        int child = 0;
        Qt::KeyboardModifiers modifiers = {};
    };
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
    // Children by their place in the folder: 0 .. 3.
    const struct {
        const char* name;
        QList<Action> actions;
        QList<int> selected;
        // Empty means that no anchor may remain after the last action.
        std::optional<int> anchor;
    } cases[] = {
        {"ctrl-click selects and anchors", {{Step::click, 1, ctrl}}, {1}, 1},
        {"ctrl-click again deselects and drops the anchor", {{Step::click, 1, ctrl}, {Step::click, 1, ctrl}}, {}, {}},
        {"ctrl-click on another selected child keeps the anchor",
         {{Step::click, 1, ctrl}, {Step::click, 2, ctrl}, {Step::click, 1, ctrl}},
         {2},
         2},
        {"shift-click without anchor takes the child alone", {{Step::click, 2, shift}}, {2}, 2},
        {"shift-click extends from the anchor", {{Step::click, 0, ctrl}, {Step::click, 2, shift}}, {0, 1, 2}, 0},
        {"shift-click extends backwards, keeping the selection",
         {{Step::click, 0, ctrl}, {Step::click, 3, ctrl}, {Step::click, 2, shift}},
         {0, 2, 3},
         3},
        {"ctrl wins over shift", {{Step::click, 0, ctrl}, {Step::click, 2, ctrl | shift}}, {0, 2}, 2},
        {"select all anchors the first child", {{Step::selectAll}}, {0, 1, 2, 3}, 0},
        {"select all keeps an anchor", {{Step::click, 2, ctrl}, {Step::selectAll}}, {0, 1, 2, 3}, 2},
        {"escape clears", {{Step::click, 2, ctrl}, {Step::escape}}, {}, {}},
    };
    showPane(travel, QStringLiteral("Travel"));
    const QList<PhotoCollectionDescriptor> children = pane->state().folder->children;
    ASSERT_EQ(children.size(), 4);
    // Qt matches window shortcuts only in the active window, so the pane is activated and focused
    // before any key is sent.
    pane->activateWindow();
    QApplication::setActiveWindow(pane.get());
    pane->setFocus();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one pane, so each starts by clearing the selection. An anchor left by
        // the previous case would otherwise turn the lone shift-click into a range.
        pane->clearSelectionAction()->trigger();
        // Take the backwards case: ctrl-click on 0 gives {0} with anchor 0, ctrl-click on 3 gives
        // {0, 3} with anchor 3, and shift-click on 2 adds the range 2 to 3. The result is {0, 2,
        // 3}, and the anchor stays at 3 because extending does not move it.
        for (const Action& action : c.actions) {
            if (action.step == Step::click)
                click(children[action.child].id, action.modifiers);
            else if (action.step == Step::selectAll)
                QTest::keyClick(pane->tiles(), Qt::Key_A, Qt::ControlModifier);
            else
                QTest::keyClick(pane->tiles(), Qt::Key_Escape);
        }
        QSet<QString> expected;
        for (int child : c.selected)
            expected.insert(children[child].id);
        EXPECT_EQ(pane->state().selectedChildIds, expected);
        EXPECT_EQ(pane->state().selectionAnchorId,
                  c.anchor ? std::optional<QString>(children[*c.anchor].id) : std::nullopt);
    }
    EXPECT_TRUE(pane->selectAllHasFocus());
}

TEST_F(FolderContentViewTest, APlainClickDrillsDownAndClearsTheSelection)
{
    showPane(travel, QStringLiteral("Travel"));
    QSignalSpy drills(pane.get(), &FolderContentView::drillDown);
    // Selecting trip first gives the plain click something to clear; with an empty selection the
    // check below would pass without proving anything.
    click(tripTile(), Qt::ControlModifier);
    click(oldTile());
    ASSERT_EQ(drills.count(), 1);
    // The signal's argument carries the raw folder id, without the tile's prefix.
    EXPECT_EQ(drills.first().first().value<LibrarySelection>(), LibrarySelection::folder(old));
    EXPECT_TRUE(pane->state().selectedChildIds.isEmpty());
    click(alpsTile());
    EXPECT_EQ(drills.last().first().value<LibrarySelection>(), LibrarySelection::album(alps));
}

TEST_F(FolderContentViewTest, TheSelectionDecidesTitlesHelpAndTheSummary)
{
    showPane(travel, QStringLiteral("Travel"));
    click(oldTile(), Qt::ControlModifier);
    EXPECT_EQ(pane->exportButton().text(), QStringLiteral("Export 1 Album"));
    // The first number counts selected tiles and the second the albums they resolve to. The old
    // folder is one tile that stands for the single album below it, with 3 photos.
    EXPECT_EQ(pane->summaryText(), QString::fromUtf8("1 selected · 1 album · 0/3 exported"));
    EXPECT_EQ(pane->exportButton().toolTip(),
              QStringLiteral("Export every photo in the selected albums that isn't already exported."));
    click(tripTile(), Qt::ControlModifier);
    EXPECT_EQ(pane->exportButton().text(), QStringLiteral("Export 2 Albums"));
    // Trip's 10 photos and the 3 below old make 13.
    EXPECT_EQ(pane->summaryText(), QString::fromUtf8("2 selected · 2 albums · 0/13 exported"));

    // Without this, later would join old and trip, and their two albums would keep the button
    // enabled.
    pane->clearSelectionAction()->trigger();
    click(laterTile(), Qt::ControlModifier);
    EXPECT_EQ(pane->exportButton().text(), QStringLiteral("Export Folder"));
    EXPECT_FALSE(pane->exportButton().isEnabled());
    EXPECT_EQ(pane->exportButton().toolTip(), QStringLiteral("Selected items contain no albums to export"));
}

TEST_F(FolderContentViewTest, TheContextMenuExportsItsTileOrTheWholeSelection)
{
    showPane(travel, QStringLiteral("Travel"));
    click(tripTile(), Qt::ControlModifier);
    click(oldTile(), Qt::ControlModifier);

    // The test owns each returned menu. These locals are destroyed when the test body ends, before
    // TearDown resets the pane.
    std::unique_ptr<QMenu> onSelected(pane->contextMenu(tile(oldTile()).row()));
    ASSERT_EQ(onSelected->actions().size(), 1);
    EXPECT_EQ(onSelected->actions().first()->text(), QStringLiteral("Export 2 Albums"));
    // Later is outside the selection, so its menu speaks for that tile alone and ignores the two
    // selected ones.
    std::unique_ptr<QMenu> onLater(pane->contextMenu(tile(laterTile()).row()));
    EXPECT_EQ(onLater->actions().first()->text(), QStringLiteral("Export Folder"));
    EXPECT_FALSE(onLater->actions().first()->isEnabled());

    std::unique_ptr<QMenu> onAlps(pane->contextMenu(tile(alpsTile()).row()));
    EXPECT_EQ(onAlps->actions().first()->text(), QStringLiteral("Export 1 Album"));
    // Triggering the menu of an unselected tile moves both selection and anchor to it, replacing
    // trip and old. That is why the summary further down counts only the 5 photos of alps.
    onAlps->actions().first()->trigger();
    EXPECT_EQ(pane->state().selectedChildIds, QSet<QString>{alpsTile()});
    EXPECT_EQ(pane->state().selectionAnchorId, alpsTile());
    // The menu starts even while the export runs; the header button waits.
    EXPECT_TRUE(core().exportManager().hasExportWork());
    EXPECT_FALSE(pane->exportButton().isEnabled());
    std::unique_ptr<QMenu> whileRunning(pane->contextMenu(tile(tripTile()).row()));
    EXPECT_TRUE(whileRunning->actions().first()->isEnabled());
    ui.waitUntilIdle();
    // The summary may catch up only after the export has gone idle, so the text is awaited rather
    // than checked once.
    ASSERT_TRUE(waitFor([&] { return pane->summaryText() == QString::fromUtf8("1 selected · 1 album · 5/5 exported"); }));
    EXPECT_EQ(pane->summarySymbol(), QStringLiteral("checkmark.circle.fill"));
    EXPECT_TRUE(pane->tilesModel().index(tile(alpsTile()).row()).data(FolderTilesModel::FullyExportedRole).toBool());
}

TEST_F(FolderContentViewTest, AnAlbumIsFullyExportedOnlyWithPhotosAllExported)
{
    // Exporting before the pane exists leaves records for all 10 photos of trip, which the cases
    // below compare with different counts.
    core().exportManager().startExportAlbum(trip);
    ui.waitUntilIdle();
    showPane(travel, QStringLiteral("Travel"));
    ASSERT_TRUE(waitFor([&] { return pane->tilesModel().index(tile(tripTile()).row()).data(FolderTilesModel::FullyExportedRole).toBool(); }));
    const PhotoCollectionDescriptor album = pane->tilesModel().child(tile(tripTile()).row());
    const struct {
        const char* name;
        std::optional<qint64> count;
        bool fullyExported;
    } cases[] = {
        {"every photo exported", 10, true},
        {"a photo more than exported", 11, false},
        {"no photos", 0, false},
        {"not counted", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case edits its own copy, so the pane's state stays as loaded. The old count is
        // removed first; otherwise the "not counted" case would still see 10.
        FolderPaneState state = pane->state();
        state.countsByDescriptorId.remove(album.id);
        if (c.count)
            state.countsByDescriptorId.insert(album.id, *c.count);
        // With 10 photos exported, a count of 10 is complete and 11 leaves one missing. Zero and
        // an absent count must both give false, although no photo is outstanding by number.
        EXPECT_EQ(state.isAlbumFullyExported(album, records()), c.fullyExported);
    }
}

TEST_F(FolderContentViewTest, ALibraryChangeWhileCountingDropsThatRunsCounts)
{
    test::ScriptedLibrary scripted(core().photoLibraryManager());
    const qint64 revision = core().photoLibraryManager().libraryRevision();
    // Only the run started before the change is slow; the one after it may start at once.
    scripted.total = [&](PhotoFetchScope scope) -> Task<qint64> {
        // The revision tells the runs apart: while it is unchanged a count sleeps and then returns
        // the marker 999, and afterwards the real cached count is passed on.
        if (core().photoLibraryManager().libraryRevision() == revision) {
            co_await manual->sleepFor(5);
            co_return 999;
        }
        co_return co_await core().photoLibraryManager().cachedAssetCount(scope);
    };
    // The pane is built by hand because showPane would wait for counts that cannot finish until
    // the clock is advanced.
    pane = std::make_unique<FolderContentView>(core().photoLibraryManager(), scripted, records(),
                                               core().exportDestinationManager(), core().exportManager(),
                                               core().accessibility(), &selection);
    pane->setFolder(travel, QStringLiteral("Travel"));
    pane->show();
    ASSERT_TRUE(waitFor([&] { return pane->state().isLoadingCounts; }));
    EXPECT_EQ(pane->summaryText(), QString::fromUtf8("3 albums · counting photos…"));
    library.writer().addToAlbum(trip, {library.add({})});
    // The change has to be seen before the clock moves. Otherwise the slow run could finish while
    // it is still the current one, and its 999 would be a legitimate result.
    ASSERT_TRUE(waitFor([&] { return core().photoLibraryManager().libraryRevision() != revision; }));
    manual->advance(10);
    ASSERT_TRUE(waitFor([&] { return !pane->state().isLoadingCounts; }));
    // The new run sees trip's 10 photos plus the one just added.
    EXPECT_EQ(pane->state().countsByDescriptorId.value(tripTile()), 11);
    EXPECT_FALSE(pane->state().countsByDescriptorId.values().contains(999));
}

// Covers wait on the test's clock before they are fetched.
class SlowCovers : public test::ScriptedLibrary {
public:
    SlowCovers(PhotoLibraryManager& library, ManualClock& clock)
        : ScriptedLibrary(library)
        , m_clock(clock)
    {
    }
    // Hands over to a coroutine that takes the scope by value, so the scope lives in the coroutine
    // frame and outlasts the caller's reference while the load sleeps.
    Task<QList<AssetDescriptor>> coverAssets(const PhotoFetchScope& scope, qint64 limit) override
    {
        return wait(scope, limit);
    }
    int requests = 0;

private:
    Task<QList<AssetDescriptor>> wait(PhotoFetchScope scope, qint64 limit)
    {
        // Counted before the sleep, so loads that are still waiting are included.
        ++requests;
        co_await m_clock.sleepFor(1);
        co_return co_await ScriptedLibrary::coverAssets(scope, limit);
    }
    ManualClock& m_clock;
};

TEST_F(FolderContentViewTest, HiddenDuringItsCoverLoadsThePaneShowsEveryCoverOnceShownAgain)
{
    SlowCovers covers(core().photoLibraryManager(), *manual);
    showPane(travel, QStringLiteral("Travel"), &covers);
    // repaint() paints at once, unlike update(). The covers are expected to be loading right after
    // it, with the clock still standing.
    pane->tiles()->viewport()->repaint();
    ASSERT_EQ(pane->covers().content(tripTile()), CoverTileContent::loading());
    pane->hide();
    settle();
    // Lets the first loads finish while the pane is hidden, which is the situation under test.
    manual->advance(1);
    settle();
    pane->show();
    pane->tiles()->viewport()->repaint();
    ASSERT_TRUE(waitFor([&] {
        // The clock moves on every poll because loads requested after the pane is shown again
        // sleep on it too.
        manual->advance(1);
        return pane->covers().content(tripTile()).kind == CoverTileContent::Kind::images
            && pane->covers().content(alpsTile()).kind == CoverTileContent::Kind::images;
    }));
    // Travel has two album tiles, so four requests leave room for one load of each before the hide
    // and one after it. Further repeats caused by repainting would raise the number.
    EXPECT_EQ(covers.requests, 4);
    // Folders never load covers.
    EXPECT_EQ(pane->covers().content(oldTile()), CoverTileContent::idle());
}

} // namespace
} // namespace lv
