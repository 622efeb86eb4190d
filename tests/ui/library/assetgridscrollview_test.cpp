/*
 * Drives a live grid widget over a month of photos with clicks, keys, scrolling and accessibility
 * calls, and checks what reaches the selection, the visible set, the thumbnail loaders and the
 * export marks. A test first shows a month, then acts on the grid, and reads the outcome from the
 * month model, the selection, the grid model's roles or the widget's own geometry. Layout and
 * reports of what is visible arrive in later event loop turns, so a test settles or spins on a
 * condition before it looks at them.
 */
#include "ui/library/assetgridscrollview.h"

#include "gridfixture.h"
#include "ui/library/thumbnailview.h"
#include "ui/library/timelinegridsummary.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace lv {
namespace {

using test::run;
using test::settle;

// March holds 453 assets, enough to scroll through; April holds three, so its whole grid and the
// empty space below it fit in the viewport. Tests pick the month by which of the two they need.
const PhotoFetchScope kMarch = PhotoFetchScope::timeline(2024, 3);
const PhotoFetchScope kApril = PhotoFetchScope::timeline(2024, 4);

class AssetGridScrollViewTest : public test::GridFixture {
protected:
    // Both months go into the library before the base SetUp runs, so whatever the base builds
    // finds them already there.
    void SetUp() override
    {
        march = test::addMarch(library);
        april = test::addPlainMonth(library.writer(), 2024, 4, 3);
        GridFixture::SetUp();
    }

    // Ids in row order: the tests take march[n] as the id of the tile in row n, so the helpers
    // that add the months must keep the order in which the grid sorts them.
    QStringList march;
    QStringList april;
};

// Loading a month selects its first asset by itself, so an empty selection after a reload is not a
// matter of course: the month has to remember that the user cleared it.
TEST_F(AssetGridScrollViewTest, AClickSelectsAndCtrlClickOnTheSelectedTileClearsItForLaterReloads)
{
    showGrid(kMarch);
    click(3);
    ASSERT_TRUE(selection.asset());
    EXPECT_EQ(selection.asset()->id, march[3]);
    EXPECT_EQ(month->selectedAssetId(), march[3]);
    EXPECT_TRUE(gridModel->data(gridModel->index(3), AssetGridModel::SelectedRole).toBool());

    // Ctrl+click on a tile that isn't selected moves the single selection there, from row 3 to row
    // 4; only the second one, on the tile now selected, clears it.
    click(4, Qt::ControlModifier);
    EXPECT_EQ(month->selectedAssetId(), march[4]);
    click(4, Qt::ControlModifier);
    EXPECT_EQ(month->selectedAssetId(), std::nullopt);
    EXPECT_TRUE(month->userClearedSelection());

    // The same scope again, where a load without the remembered clearing would pick a first asset.
    run(month->reload(kMarch));
    EXPECT_EQ(month->selectedAssetId(), std::nullopt);
}

TEST_F(AssetGridScrollViewTest, EscapeAndTheAccessibleActionClearOnlyWhileSomethingIsSelected)
{
    showGrid(kMarch);
    QAction* escape = grid->clearSelectionAction();
    EXPECT_EQ(escape->shortcut(), QKeySequence(Qt::Key_Escape));
    // Enabled without a click, because loading the month has already selected an asset.
    EXPECT_TRUE(escape->isEnabled());

    escape->trigger();
    EXPECT_EQ(month->selectedAssetId(), std::nullopt);
    EXPECT_FALSE(escape->isEnabled());

    click(2);
    EXPECT_TRUE(escape->isEnabled());
    // The same clearing is offered a second way, as a named action on the grid's accessible
    // interface. The click before it restores a selection, so that the action has something to
    // clear.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(grid.get());
    ASSERT_TRUE(accessible && accessible->actionInterface());
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Photos"));
    EXPECT_TRUE(accessible->actionInterface()->actionNames().contains(QStringLiteral("Clear Selection")));
    accessible->actionInterface()->doAction(QStringLiteral("Clear Selection"));
    EXPECT_EQ(month->selectedAssetId(), std::nullopt);
}

TEST_F(AssetGridScrollViewTest, EscapeClearsTheSelectionWhereverTheFocusIsInTheWindow)
{
    QWidget window;
    auto* elsewhere = new QPushButton(u"Elsewhere"_qs, &window);
    makeModels();
    // Built by hand instead of through showGrid(), since the grid has to share a parent window
    // with the button that takes the focus.
    grid = std::make_unique<AssetGridScrollView>(*gridModel, &selection, &window);
    grid->setGeometry(0, 40, 600, 400);
    window.resize(600, 440);
    window.show();
    run(month->load(kApril));
    settle();
    ASSERT_TRUE(month->selectedAssetId());
    // A window shortcut fires only in the active window, so the window is activated before the key
    // is sent. The key goes to the button, and the grid must react without having the focus.
    QApplication::setActiveWindow(&window);
    elsewhere->setFocus();
    QTest::keyClick(elsewhere, Qt::Key_Escape);
    EXPECT_EQ(month->selectedAssetId(), std::nullopt);
    // Its own window deletes the grid.
    grid.release();
}

// Walks the grid as assistive technology does, through child interfaces, then selects by press
// action and by keyboard. All three April tiles are visible, so each one must report a place on
// screen.
TEST_F(AssetGridScrollViewTest, AScreenReaderMeetsEachTileWithItsTextAndSelectionAndTheKeysSelect)
{
    showGrid(kApril);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(grid.get());
    ASSERT_TRUE(accessible);
    ASSERT_EQ(accessible->childCount(), 3);
    for (int row = 0; row < 3; ++row) {
        QAccessibleInterface* tile = accessible->child(row);
        ASSERT_TRUE(tile) << row;
        EXPECT_EQ(tile->role(), QAccessible::ListItem);
        // Only the beginning is compared: a tile's spoken name may go on after the text that the
        // model supplies.
        EXPECT_TRUE(tile->text(QAccessible::Name)
                        .startsWith(gridModel->index(row).data(Qt::AccessibleTextRole).toString()))
            << tile->text(QAccessible::Name).toStdString();
        EXPECT_EQ(tile->text(QAccessible::Description), u"Open details"_qs);
        EXPECT_FALSE(tile->state().invisible) << row;
        // Row 0 is the asset that loading the month selected.
        EXPECT_EQ(tile->state().selected, row == 0) << row;
        EXPECT_EQ(accessible->indexOfChild(tile), row);
        // Accessible rectangles and childAt() both use screen coordinates, so the centre of a tile
        // must lead back to the same tile without any mapping.
        EXPECT_EQ(accessible->childAt(tile->rect().center().x(), tile->rect().center().y()), tile);
    }
    accessible->child(2)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(month->selectedAssetId(), april[2]);
    EXPECT_TRUE(accessible->child(2)->state().selected);

    grid->setFocus();
    // The current row is set by hand so that the key steps have a known start: Left goes from 2 to
    // 1, where Space selects april[1], and Left again to 0, where Return selects april[0].
    grid->setCurrentIndex(gridModel->index(2));
    QTest::keyClick(grid.get(), Qt::Key_Left);
    QTest::keyClick(grid.get(), Qt::Key_Space);
    EXPECT_EQ(month->selectedAssetId(), april[1]);
    QTest::keyClick(grid.get(), Qt::Key_Left);
    QTest::keyClick(grid.get(), Qt::Key_Return);
    EXPECT_EQ(month->selectedAssetId(), april[0]);
    ASSERT_TRUE(selection.asset());
    EXPECT_EQ(selection.asset()->id, april[0]);
}

TEST_F(AssetGridScrollViewTest, AClickBelowTheLastRowClearsTheSelection)
{
    showGrid(kApril);
    EXPECT_EQ(month->selectedAssetId(), april.first());
    // Under the first column, 40 pixels below the last of the three tiles, where no tile lies.
    const QPoint below(tileCentre(0).x(), grid->visualRect(gridModel->index(2)).bottom() + 40);
    // The point must still be inside the viewport, or the click would not test the empty area of
    // the grid.
    ASSERT_LT(below.y(), grid->viewport()->height());
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, below);
    EXPECT_EQ(month->selectedAssetId(), std::nullopt);
    EXPECT_TRUE(month->userClearedSelection());
}

// Checks the spacing rules at several widths: equal gaps between tiles and at the left and top
// edges, as many columns as fit, and the remaining pixels at the right.
TEST_F(AssetGridScrollViewTest, PicturesKeepOneGapAcrossDownAndAtTheEdgesAtEveryWidth)
{
    showGrid(kMarch, QSize(1000, 400));
    const int wide = grid->columnCount();
    auto tile = [&](int row) { return grid->visualRect(gridModel->index(row)); };
    // The narrowest width comes last, and the comparison with the column count at 1000 pixels
    // after the loop depends on that.
    for (const int width : {1000, 437, 436, 300, 200}) {
        grid->resize(width, 400);
        settle();
        const int columns = grid->columnCount();
        const int viewport = grid->viewport()->width();
        const int gap = grid->gap();
        EXPECT_EQ(tile(0).left(), gap);
        SCOPED_TRACE(testing::Message() << width << " px, " << columns << " columns, gap " << gap);
        EXPECT_EQ(tile(0).size(), QSize(ThumbnailView::kSide, ThumbnailView::kSide));
        EXPECT_GE(gap, AssetGridScrollView::kSpacing);
        EXPECT_LE(ThumbnailView::kSide + gap, AssetGridScrollView::kMaximumColumn);
        // No room for another column with gaps of the least width.
        EXPECT_GT((columns + 1) * (ThumbnailView::kSide + AssetGridScrollView::kSpacing), viewport - AssetGridScrollView::kSpacing);
        EXPECT_EQ(tile(0).top(), gap);
        // With a single column tile(1) starts the second row, so there is no gap across to
        // measure. QRect::right() is the last pixel inside the tile, hence the -1: a tile ending
        // at pixel 109 and a neighbour starting at 120 have 10 empty pixels between them.
        if (columns > 1) {
            EXPECT_EQ(tile(1).left() - tile(0).right() - 1, gap);
        }
        // tile(columns - 1) ends the first row and tile(columns) starts the second, which proves
        // that columnCount() is where the rows really break.
        EXPECT_EQ(tile(columns - 1).top(), tile(0).top());
        EXPECT_EQ(tile(columns).left(), tile(0).left());
        EXPECT_EQ(tile(columns).top() - tile(0).bottom() - 1, gap);
        // What the pixels leave over goes to the right edge, never more than one per column.
        const int right = viewport - tile(columns - 1).right() - 1;
        // With 3 columns and a gap of 12, for example, the right edge may be 12 to 15 pixels wide.
        EXPECT_GE(right, gap);
        EXPECT_LE(right, gap + columns);
    }
    EXPECT_LT(grid->columnCount(), wide);

    // Below the last row too, once every batch is placed.
    const int last = gridModel->rowCount() - 1;
    // The maximum is read anew on each pass, because every batch that is placed moves the end
    // further down.
    ASSERT_TRUE(test::detail::spinUntil(
        [&] {
            grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum());
            return grid->visibleAssetIds().contains(march.last());
        },
        QDeadlineTimer(lv::test::defaultRunDeadline)));
    EXPECT_EQ(grid->viewport()->height() - tile(last).bottom() - 1, grid->gap());
}

TEST_F(AssetGridScrollViewTest, ScrollingToTheEndMovesTheThumbnailWindowToTheLastVisibleTiles)
{
    showGrid(kMarch);
    ASSERT_FALSE(grid->visibleAssetIds().isEmpty());
    EXPECT_EQ(grid->visibleAssetIds().first(), march.first());

    // The layout runs in batches: the range grows until every row is placed.
    ASSERT_TRUE(test::detail::spinUntil(
        [&] {
            grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum());
            return grid->visibleAssetIds().contains(march.last());
        },
        QDeadlineTimer(lv::test::defaultRunDeadline)))
        << grid->visibleAssetIds().join(u',').toStdString() << " max " << grid->verticalScrollBar()->maximum();
    // The month learns of the visible tiles later than the grid does. The caching window below is
    // computed from the month's list, so both must agree first.
    ASSERT_TRUE(test::detail::spinUntil([&] { return month->visibleAssetIds() == grid->visibleAssetIds(); },
                                        QDeadlineTimer(lv::test::defaultRunDeadline)));
    run(month->thumbnailAssets().update(MonthViewModel::cachingWindow(
        month->assets(), MonthViewModel::indicesOf(month->assets()), month->visibleAssetIds())));
    const QList<ThumbnailAsset> window = month->thumbnailAssets().window();
    ASSERT_FALSE(window.isEmpty());
    // The window starts 24 assets before the first visible one: if row 430 is the first to show,
    // it starts at row 406. The index stays in range because the end of March lies far beyond row
    // 24. At the other side the window stops with the month's last asset.
    EXPECT_EQ(window.first().descriptor().id, march[month->indexOf(grid->visibleAssetIds().first()) - 24]);
    EXPECT_EQ(window.last().descriptor().id, march.last());
    // Loaders only for what shows.
    EXPECT_LE(gridModel->loaderCount(), grid->visibleAssetIds().size());
    // The first tile had a loader while it showed at the top; scrolling away must have dropped it.
    EXPECT_EQ(gridModel->loader(march.first()), nullptr);
}

// A tile with one pixel row inside is drawn, yet it does not show: no loader asks
// for its picture, which the preheat window may not hold yet.
TEST_F(AssetGridScrollViewTest, ASliverOfATileAtTheEdgeIsDrawnWithoutLoading)
{
    showGrid(kMarch);
    const QRect viewport = grid->viewport()->rect();
    int below = 0;
    // Finds the first row that starts below the viewport while the grid is still at the top. March
    // is long enough for the loop to find one.
    while (grid->visualRect(gridModel->index(below)).top() <= viewport.bottom())
        ++below;
    // Scrolling by this distance puts the top of that tile on the last pixel row of the viewport.
    // With a viewport bottom at 399 and a tile top at 450 the grid scrolls by 51, and exactly one
    // row of the tile is inside.
    grid->verticalScrollBar()->setValue(grid->visualRect(gridModel->index(below)).top() - viewport.bottom());
    const QRect sliver = grid->visualRect(gridModel->index(below));
    ASSERT_EQ(sliver.intersected(viewport).height(), 1);
    // Painted after the visible set was reported, as a paint often comes.
    settle();
    grid->viewport()->repaint();
    settle();
    const QString& sliverId = gridModel->asset(below).id;
    EXPECT_FALSE(grid->visibleAssetIds().contains(sliverId));
    EXPECT_EQ(gridModel->loader(sliverId), nullptr);
    EXPECT_NE(gridModel->loader(gridModel->asset(below - 1).id), nullptr) << "the tile above shows";
}

TEST_F(AssetGridScrollViewTest, ExportingMarchTurnsExactlyItsRowsExportedAndCompletesTheSummary)
{
    showGrid(kMarch);
    TimelineGridSummary summary(core().exportRecordStore());
    // The summary doesn't read the month itself; it is handed the assets, whether the snapshot is
    // complete, and the export settings. Later changes to the export records reach it without
    // another feed.
    auto feed = [&] {
        summary.setInputs({month->assets(), month->hasCompleteSnapshot(), tile->versionSelection(),
                           tile->livePhotosPaired()});
    };
    feed();
    EXPECT_EQ(summary.text(), QStringLiteral("0/453 exported"));
    EXPECT_EQ(summary.presentation().symbol, QStringLiteral("circle"));

    // The predicate is the end of the wait: the export counts as done when the summary says so.
    exportMonth(2024, 3, [&] { return summary.text() == QStringLiteral("453/453 exported"); });
    EXPECT_EQ(summary.presentation().symbol, QStringLiteral("checkmark.circle.fill"));
    EXPECT_EQ(summary.presentation().tone, GridSummaryLabel::Presentation::Tone::green);
    for (int row = 0; row < gridModel->rowCount(); ++row)
        ASSERT_TRUE(gridModel->data(gridModel->index(row), AssetGridModel::ExportedRole).toBool()) << row;
    // April was never exported, so one of its assets shows that the marks don't spread beyond
    // March.
    const std::optional<AssetDescriptor> aprilAsset = core().photoLibraryManager().asset(april.first());
    ASSERT_TRUE(aprilAsset);
    EXPECT_FALSE(tile->isExported(*aprilAsset));

    // One tile's records go: the summary counts that tile again, as a recount of the month would.
    ExportRecordStore& records = core().exportRecordStore();
    // All variants of one asset go within a single admission and are published together
    // afterwards. However many records that removes, the count falls by one, from 453 to 452.
    records.mutationAdmission().enter();
    for (const ExportVariant variant : allExportVariants())
        records.removeVariantRecord(march[5], variant);
    records.mutationAdmission().leave();
    records.publishPendingChanges();
    settle();
    EXPECT_EQ(summary.text(), QStringLiteral("452/453 exported"));
    EXPECT_EQ(summary.presentation(),
              TimelineGridSummary::presentationFor(records, {month->assets(), true, tile->versionSelection(),
                                                             tile->livePhotosPaired()}));

    // Another destination's history is loading: nothing counts as exported meanwhile.
    core().exportRecordStore().configure(QStringLiteral("ANOTHER-DESTINATION"));
    // Read straight after configure(), with no settle() between: the old destination's marks must
    // vanish at once, not a turn later.
    EXPECT_EQ(summary.presentation(), GridSummaryLabel::Presentation::loadingHistory());
    for (int row = 0; row < gridModel->rowCount(); ++row)
        ASSERT_FALSE(gridModel->data(gridModel->index(row), AssetGridModel::ExportedRole).toBool()) << row;
}

} // namespace
} // namespace lv
