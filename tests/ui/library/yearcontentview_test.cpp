/*
 * Exercises the pane that shows one year as a grid of month tiles, together with the margin
 * arithmetic of the grid. Library counts fill the months model, which feeds both the tiles and
 * what a screen reader is told. In the other direction a press by mouse, key or accessibility
 * action comes out as a selectionRequested signal that names the month. Tests set the year first,
 * then show the pane and wait for its counts.
 */
#include "ui/library/yearcontentview.h"

#include "gridfixture.h"
#include "ui/library/covertilegrid.h"
#include "ui/library/monthtileview.h"
#include "ui/library/timelinesidebarcounts.h"
#include "ui/library/yearmonthsmodel.h"

#include <QAccessible>
#include <QListView>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace lv {
namespace {

using test::run;
using test::settle;

TEST(YearContentSummaryTest, ReadsTheHistoryStateThenTheYearsCount)
{
    // A loading history hides even a known total. A total that belongs to another year counts as
    // none, so 2023's 3 photos do not appear under 2024. One photo takes the singular, zero takes
    // the plural, and 1200 is written without a separator.
    const struct {
        bool loading;
        std::optional<PhotoLibraryYearCount> total;
        const char* text;
    } cases[] = {
        {true, PhotoLibraryYearCount{2024, 3}, "Loading export history\u2026"},
        {false, std::nullopt, "Counting\u2026"},
        {false, PhotoLibraryYearCount{2023, 3}, "Counting\u2026"},
        {false, PhotoLibraryYearCount{2024, 1}, "1 photo"},
        {false, PhotoLibraryYearCount{2024, 0}, "0 photos"},
        {false, PhotoLibraryYearCount{2024, 1200}, "1200 photos"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(YearContentView::summaryText(c.loading, c.total, 2024), QString::fromUtf8(c.text));
}

// The library has two photos in March 2024, whose ids are kept, and one in October, so the pane
// should come to two tiles and 3 photos.
class YearContentViewTest : public test::GridFixture {
protected:
    void SetUp() override
    {
        test::LibraryBuilder::AssetSpec spec;
        for (int n = 0; n < 2; ++n) {
            spec.creationDate = test::dayIn(2024, 3, 2 + n);
            spec.stem = QStringLiteral("MAR_%1").arg(n);
            march << library.add(spec);
        }
        test::addPlainMonth(library.writer(), 2024, 10, 1);
        GridFixture::SetUp();
        QLocale::setDefault(QLocale(QStringLiteral("en_US")));
        pane = std::make_unique<YearContentView>(core().photoLibraryManager(), core().photoLibraryManager(),
                                                 core().exportRecordStore(), core().exportManager(),
                                                 core().exportDestinationManager(), &selection);
        pane->resize(800, 600);
    }
    void TearDown() override
    {
        // The pane uses the core's managers and the fixture's selection, so it is destroyed and
        // its work settled before the base fixture goes.
        pane.reset();
        settle();
        QLocale::setDefault(QLocale::c());
        GridFixture::TearDown();
    }
    // True once the twelve months of 2024 have both a total and an edited count, the empty months
    // included.
    bool counted() const
    {
        for (int month = 1; month <= 12; ++month) {
            const auto counts = pane->counts().counts(2024, month);
            if (!counts || !counts->adjusted)
                return false;
        }
        return true;
    }

    QStringList march;
    std::unique_ptr<YearContentView> pane;
};

TEST_F(YearContentViewTest, ShowsOnlyTheMonthsWithPhotosAscendingOnceCounted)
{
    pane->setYear(2024);
    // Read before the pane is shown, this is the state without any counts: the months are loading
    // and the summary has no number.
    EXPECT_TRUE(pane->showsLoadingMonths());
    EXPECT_EQ(pane->summaryText(), QStringLiteral("Counting\u2026"));
    pane->show();
    // The month counts and the year's total are waited for together, since having one does not
    // show that the other has come.
    ASSERT_TRUE(waitFor([&] { return counted() && pane->summaryText() == QStringLiteral("3 photos"); }));
    EXPECT_EQ(pane->title(), QStringLiteral("2024"));
    EXPECT_EQ(pane->months().months(), (QList<int>{3, 10}));
    EXPECT_FALSE(pane->showsLoadingMonths());
    // The preview may already have come by now: only the counted part is fixed.
    EXPECT_TRUE(pane->months()
                    .index(0)
                    .data(Qt::AccessibleTextRole)
                    .toString()
                    .startsWith(QStringLiteral("Month, March 2024, 2 photos")));
}

TEST_F(YearContentViewTest, PressingATileOpensItsMonthAndClearsTheAsset)
{
    selection.select(core().photoLibraryManager().asset(march.first()));
    pane->setYear(2024);
    pane->show();
    ASSERT_TRUE(waitFor([&] { return pane->months().rowCount() == 2; }));
    settle();
    // The asset is selected again once the pane has settled. The check that it was cleared then
    // speaks for the press, and not for something that happened while the year was loading.
    selection.select(core().photoLibraryManager().asset(march.first()));
    QSignalSpy opened(pane.get(), &YearContentView::selectionRequested);
    const QRect october = pane->tiles()->visualRect(pane->months().index(1));
    // visualRect is given in viewport coordinates, so the click goes to the viewport and not to
    // the view around it.
    QTest::mouseClick(pane->tiles()->viewport(), Qt::LeftButton, {}, october.center());
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened.first().first().value<LibrarySelection>(), LibrarySelection::timelineMonth(2024, 10));
    EXPECT_EQ(selection.asset(), std::nullopt);

    // By keyboard: the arrows reach a tile, Space or Enter presses it.
    pane->tiles()->setFocus();
    // Starting from October, Left moves to March and Space opens it, then Right moves back and
    // Return opens October. With the mouse click before them, that makes three signals.
    pane->tiles()->setCurrentIndex(pane->months().index(1));
    QTest::keyClick(pane->tiles(), Qt::Key_Left);
    QTest::keyClick(pane->tiles(), Qt::Key_Space);
    QTest::keyClick(pane->tiles(), Qt::Key_Right);
    QTest::keyClick(pane->tiles(), Qt::Key_Return);
    ASSERT_EQ(opened.count(), 3);
    EXPECT_EQ(opened.at(1).first().value<LibrarySelection>(), LibrarySelection::timelineMonth(2024, 3));
    EXPECT_EQ(opened.at(2).first().value<LibrarySelection>(), LibrarySelection::timelineMonth(2024, 10));
}

TEST_F(YearContentViewTest, AScreenReaderMeetsEachMonthTileAndPressesIt)
{
    pane->setYear(2024);
    pane->show();
    ASSERT_TRUE(waitFor([&] { return pane->months().rowCount() == 2; }));
    settle();
    QAccessibleInterface* tiles = QAccessible::queryAccessibleInterface(pane->tiles());
    ASSERT_TRUE(tiles);
    ASSERT_EQ(tiles->childCount(), 2);
    pane->tiles()->setFocus();
    // Makes October the current tile, so that in the loop row 1 reports the focus and row 0 does
    // not.
    pane->tiles()->setCurrentIndex(pane->months().index(1));
    for (int row = 0; row < 2; ++row) {
        QAccessibleInterface* tile = tiles->child(row);
        ASSERT_TRUE(tile && tile->actionInterface()) << row;
        EXPECT_EQ(tile->text(QAccessible::Name), pane->months().index(row).data(Qt::AccessibleTextRole).toString());
        EXPECT_EQ(tile->text(QAccessible::Description), MonthTileView::accessibilityHint());
        EXPECT_EQ(tile->state().focused, row == 1) << row;
        // Going from child to index and from a screen point to child must both lead back to the
        // same element, or a reader would lose its place between them.
        EXPECT_EQ(tiles->indexOfChild(tile), row);
        EXPECT_EQ(tiles->childAt(tile->rect().center().x(), tile->rect().center().y()), tile);
        EXPECT_EQ(tile->actionInterface()->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
        EXPECT_EQ(tile->actionInterface()->localizedActionDescription(QAccessibleActionInterface::pressAction()),
                  MonthTileView::accessibilityHint());
    }
    QSignalSpy opened(pane.get(), &YearContentView::selectionRequested);
    // The press made through the accessibility interface must end in the same signal as a click on
    // the tile.
    tiles->child(0)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened.first().first().value<LibrarySelection>(), LibrarySelection::timelineMonth(2024, 3));

    // Another year's tiles are new elements: the old ones no longer answer.
    QAccessibleInterface* march = tiles->child(0);
    // The id is kept because the element may be gone after the year changes. Looking up an id is
    // still allowed then, whereas using the old pointer would not be.
    const QAccessible::Id marchId = QAccessible::uniqueId(march);
    pane->setYear(2023);
    settle();
    EXPECT_EQ(QAccessible::accessibleInterface(marchId), nullptr);
    EXPECT_EQ(tiles->childCount(), pane->months().rowCount());
}

TEST_F(YearContentViewTest, AnExportedMonthsTileShowsTheBadge)
{
    pane->setYear(2024);
    pane->show();
    ASSERT_TRUE(waitFor([&] { return counted(); }));
    // Row 0 is March and row 1 is October, as months without photos have no row.
    EXPECT_FALSE(pane->months().index(0).data(YearMonthsModel::FullyExportedRole).toBool());
    exportMonth(2024, 3, [&] { return pane->months().index(0).data(YearMonthsModel::FullyExportedRole).toBool(); });
    // Exporting March must not mark the other tile.
    EXPECT_FALSE(pane->months().index(1).data(YearMonthsModel::FullyExportedRole).toBool());
}

} // namespace
} // namespace lv

namespace lv {
namespace {

// The margin is half of what remains after as many whole cells as fit: 600 holds two cells of 220,
// leaves 160 and gives 80 on each side. If not even one cell fits, the margin is 0, so a width of
// 100 is not narrowed further.
TEST(CoverTileGridViewTest, SharesWhatTheCellsLeaveOnBothSides)
{
    const struct {
        int available;
        int expected;
    } cases[] = {
        {600, 80},  // two 220 cells, 160 left over
        {440, 0},   // two cells exactly
        {430, 105}, // one cell, 210 left over
        {100, 0},   // narrower than a cell
    };
    for (const auto& c : cases)
        EXPECT_EQ(CoverTileGridView::centringMargin(c.available, 220), c.expected) << c.available;
}

} // namespace
} // namespace lv
