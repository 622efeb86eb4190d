/*
 * Drives the sidebar widget over a built library, from the loading of the years through the
 * monthly counts to the rows, tooltips and badges that the tree model gives out. Selection runs
 * both ways between the tree and a selection set that may also hold albums, and a newly selected
 * month opens its year. Years and counts arrive asynchronously, so tests wait for a visible state
 * before they check the rest. In both fixtures the sidebar is destroyed before the core it was
 * built from.
 */
#include "ui/library/timelinesidebarview.h"

#include "gridfixture.h"
#include "photolibrary/libraryrefreshstate.h"
#include "ui/library/timelinesidebarcounts.h"
#include "ui/library/timelinesidebarmodel.h"

#include <QDir>
#include <QPushButton>
#include <QTreeView>

#include <gtest/gtest.h>

namespace lv {
namespace {

using test::run;
using test::settle;

// The library holds 2 photos in January 2022, 3 in June and 1 in November 2023, and 2 in April
// 2024. The figures expected in the tests follow from these.
class TimelineSidebarViewTest : public test::GridFixture {
protected:
    void SetUp() override
    {
        // The photos are written before the base set-up, so the library is already filled when the
        // fixture starts on it.
        LibraryWriter& writer = library.writer();
        test::addPlainMonth(writer, 2022, 1, 2);
        test::addPlainMonth(writer, 2023, 6, 3);
        test::addPlainMonth(writer, 2023, 11, 1);
        test::addPlainMonth(writer, 2024, 4, 2);
        GridFixture::SetUp();
        QLocale::setDefault(QLocale(QStringLiteral("en_US")));
    }
    void TearDown() override
    {
        // The sidebar was built on the core's managers and goes before the base fixture takes them
        // down. Settling in between lets work it had started come to its end.
        sidebar.reset();
        settle();
        QLocale::setDefault(QLocale::c());
        GridFixture::TearDown();
    }
    // The sidebar is returned without being shown, so a test can give it a selection before its
    // years load.
    std::unique_ptr<TimelineSidebarView> makeSidebar()
    {
        return std::make_unique<TimelineSidebarView>(core().photoLibraryManager(), core().photoLibraryManager(),
                                                     core().exportRecordStore(), core().exportManager());
    }
    // This must stay a void function, because ASSERT_TRUE returns without a value when it fails.
    void showSidebar()
    {
        sidebar = makeSidebar();
        sidebar->resize(260, 500);
        sidebar->show();
        ASSERT_TRUE(waitFor([&] { return countsSettled(); }));
    }
    // Settled means that the twelve months of each listed year have both a total and an edited
    // count. One missing half is enough to keep the wait going.
    bool countsSettled() const
    {
        const TimelineSidebarModel& model = sidebar->model();
        // An empty list means the years have not loaded. Without this check the loops would have
        // nothing to test and the wait would end at once.
        if (model.years().isEmpty())
            return false;
        for (int year : model.years()) {
            for (int month = 1; month <= 12; ++month) {
                const auto counts = sidebar->counts().counts(year, month);
                if (!counts || !counts->adjusted)
                    return false;
            }
        }
        return true;
    }
    // With the default parent this lists the year rows; given the index of a year it lists that
    // year's months.
    QStringList rowIds(const QModelIndex& parent = {}) const
    {
        QStringList ids;
        const TimelineSidebarModel& model = sidebar->model();
        for (int row = 0; row < model.rowCount(parent); ++row)
            ids << model.index(row, 0, parent).data(TimelineSidebarModel::AccessibilityIdRole).toString();
        return ids;
    }

    std::unique_ptr<TimelineSidebarView> sidebar;
};

TEST_F(TimelineSidebarViewTest, YearsComeNewestFirstWithTheirMonthsAscendingUnderUnpaddedIds)
{
    showSidebar();
    EXPECT_EQ(rowIds(), (QStringList{QStringLiteral("timeline-year:2024"), QStringLiteral("timeline-year:2023"),
                                     QStringLiteral("timeline-year:2022")}));
    const QModelIndex year2023 = sidebar->model().yearIndex(2023);
    // The months must be ordered as numbers: ordered as text, 2023-11 would come before 2023-6.
    EXPECT_EQ(rowIds(year2023),
              (QStringList{QStringLiteral("timeline-month:2023-6"), QStringLiteral("timeline-month:2023-11")}));
    EXPECT_EQ(sidebar->model().index(0, 0, year2023).data().toString(), QStringLiteral("June"));
    // Nothing is exported yet, so the badge is the bare total of November, 1. The year's tooltip
    // adds June's 3 to it and speaks of 4 photos.
    EXPECT_EQ(sidebar->model().index(1, 0, year2023).data(TimelineSidebarModel::BadgeTextRole).toString(),
              QStringLiteral("1"));
    EXPECT_EQ(year2023.data(Qt::ToolTipRole).toString(), QStringLiteral("0 of 4 photos exported in 2023."));
}

TEST_F(TimelineSidebarViewTest, SelectingRowsEditsOnlyTheTimelineHalfAndAMonthOpensItsYear)
{
    showSidebar();
    const LibrarySelection album = LibrarySelection::album(QStringLiteral("ALBUM"));
    // The album has no row in this tree, but it has to survive in the set when the tree's own
    // selection changes.
    sidebar->setSelectionSet({album, LibrarySelection::timelineMonth(2023, 6)});
    EXPECT_TRUE(sidebar->tree()->selectionModel()->isSelected(sidebar->model().monthIndex(2023, 6)));

    // ClearAndSelect drops the month from the tree's selection. In the selection set the year
    // takes the month's place and the album stays.
    sidebar->tree()->selectionModel()->select(sidebar->model().yearIndex(2024), QItemSelectionModel::ClearAndSelect);
    EXPECT_EQ(sidebar->selectionSet(), (QSet<LibrarySelection>{album, LibrarySelection::timelineYear(2024)}));

    // A month already selected when the years load opens its year; the newest such month decides.
    sidebar = makeSidebar();
    sidebar->setSelectionSet({LibrarySelection::timelineMonth(2022, 1), LibrarySelection::timelineMonth(2023, 6)});
    sidebar->show();
    ASSERT_TRUE(waitFor([&] { return countsSettled(); }));
    EXPECT_EQ(sidebar->expandedYears(), QSet<int>{2023});
}

TEST_F(TimelineSidebarViewTest, AMonthOpenedFromElsewhereOpensItsYearAndShowsSelected)
{
    showSidebar();
    QTreeView* tree = sidebar->tree();
    const QModelIndex year2023 = sidebar->model().yearIndex(2023);
    // The year has to start closed, or finding it open later would prove nothing.
    ASSERT_FALSE(tree->isExpanded(year2023));
    sidebar->setSelectionSet({LibrarySelection::timelineYear(2023)});

    // What the year pane's drill-down does.
    sidebar->setSelectionSet({LibrarySelection::timelineMonth(2023, 11)});
    EXPECT_TRUE(tree->isExpanded(year2023));
    EXPECT_EQ(tree->selectionModel()->selectedIndexes(), QModelIndexList{sidebar->model().monthIndex(2023, 11)});
    EXPECT_TRUE(sidebar->expandedYears().contains(2023));

    // A year the user closes stays closed while its month stays selected.
    tree->collapse(year2023);
    // The set changes because an album joins it, but the month was selected before. Opening a year
    // is tied to a month that is newly selected, so the closed year is left alone.
    sidebar->setSelectionSet({LibrarySelection::timelineMonth(2023, 11), LibrarySelection::album(u"A"_qs)});
    EXPECT_FALSE(tree->isExpanded(year2023));
}

TEST_F(TimelineSidebarViewTest, WithdrawnConsentEmptiesTheListTheExpandedYearsAndTheCounts)
{
    showSidebar();
    sidebar->tree()->expand(sidebar->model().yearIndex(2023));
    ASSERT_TRUE(sidebar->expandedYears().contains(2023));
    // Moving the library's folder away takes the access from the app, and the refresh of the
    // status on the next line makes the manager notice it.
    ASSERT_TRUE(QDir().rename(library.folder(), library.folder() + QStringLiteral(".away")));
    core().photoLibraryManager().refreshAuthorizationStatus();
    ASSERT_TRUE(waitFor([&] { return sidebar->model().rowCount() == 0; }));
    EXPECT_TRUE(sidebar->expandedYears().isEmpty());
    EXPECT_TRUE(sidebar->counts().countsByYearMonth().isEmpty());
    // Lost access is not a failed load, so the row that offers a retry stays hidden.
    EXPECT_FALSE(sidebar->errorRow()->isVisibleTo(sidebar.get()));
    // The folder gets its name back before the fixture is torn down.
    ASSERT_TRUE(QDir().rename(library.folder() + QStringLiteral(".away"), library.folder()));
}

TEST_F(TimelineSidebarViewTest, RetryLoadsTheYearsAgainWhileTheRowsStay)
{
    showSidebar();
    EXPECT_FALSE(sidebar->errorRow()->isVisibleTo(sidebar.get()));
    const QString before = sidebar->yearsTaskKey();
    auto* retry = sidebar->findChild<QPushButton*>(QStringLiteral("timeline-years-retry"));
    ASSERT_TRUE(retry);
    retry->click();
    // The key changes within the click itself, which shows that a new load was asked for. The rows
    // are counted before and after settling, so neither the start of the load nor its result may
    // empty the list.
    EXPECT_NE(sidebar->yearsTaskKey(), before);
    EXPECT_EQ(sidebar->model().rowCount(), 3);
    settle();
    EXPECT_EQ(sidebar->model().rowCount(), 3);
}

TEST_F(TimelineSidebarViewTest, AFailedLoadOfTheYearsShowsTheErrorRowAndRetryLoadsThem)
{
    // A manager of its own over a scripted service whose first load of the years fails.
    auto scripted = std::make_shared<test::ScriptedLibrary>(core().photoLibraryManager());
    int loads = 0;
    // The service stores this callback, so it captures a plain pointer to the service; a shared
    // pointer would make the service keep itself alive. The first call throws, and later ones pass
    // on to the service's own fetchYearCounts.
    scripted->yearCounts = [&, real = scripted.get()]() -> Task<QList<PhotoLibraryYearCount>> {
        if (++loads == 1)
            throw PhotoLibraryError::assetUnavailable();
        co_return real->fetchYearCounts();
    };
    PhotoLibraryManager manager(scripted);
    sidebar = std::make_unique<TimelineSidebarView>(manager, manager, core().exportRecordStore(),
                                                    core().exportManager());
    sidebar->show();
    ASSERT_TRUE(waitFor([&] { return sidebar->errorRow()->isVisible(); }));
    // One load at this point means that the view did not try again by itself. The count of 2
    // further down comes from the click.
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(sidebar->model().rowCount(), 0);

    auto* retry = sidebar->findChild<QPushButton*>(QStringLiteral("timeline-years-retry"));
    ASSERT_TRUE(retry);
    QTest::mouseClick(retry, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return countsSettled(); }));
    EXPECT_EQ(loads, 2);
    EXPECT_EQ(rowIds().size(), 3);
    EXPECT_FALSE(sidebar->errorRow()->isVisible());
    // The manager is local to this test and is gone before TearDown runs, so the sidebar built on
    // it has to be destroyed here.
    sidebar.reset();
    settle();
}

} // namespace
} // namespace lv

namespace lv {
namespace {

// The year 2024 holds five photos, three in March and two in April, whose ids are kept by month so
// that a test can delete one.
class TimelineSidebarExportTest : public test::GridFixture {
protected:
    void SetUp() override
    {
        test::LibraryBuilder::AssetSpec spec;
        for (int n = 0; n < 5; ++n) {
            // Numbers 0 to 2 fall on 2 to 4 March, and numbers 3 and 4 on 5 and 6 April.
            spec.creationDate = test::dayIn(2024, n < 3 ? 3 : 4, 2 + n);
            spec.stem = QStringLiteral("IMG_%1").arg(n);
            (n < 3 ? march : april) << library.add(spec);
        }
        GridFixture::SetUp();
        sidebar = std::make_unique<TimelineSidebarView>(core().photoLibraryManager(), core().photoLibraryManager(),
                                                        core().exportRecordStore(), core().exportManager());
        sidebar->show();
    }
    void TearDown() override
    {
        sidebar.reset();
        test::settle();
        GridFixture::TearDown();
    }
    TimelineRowBadge yearBadge() const { return sidebar->model().yearRow(2024).badge; }
    TimelineRowBadge monthBadge(int month) const { return sidebar->model().monthRow(2024, month).badge; }

    QStringList march;
    QStringList april;
    std::unique_ptr<TimelineSidebarView> sidebar;
};

// A month's exported count is capped at its total before the year is summed. After the changes
// March has 3 records for 2 photos and April has 2 for 3, so the year is 2 + 2 of 5, or 80%.
// Adding the records uncapped would give 5 of 5 and a check, hiding April's missing photo.
TEST_F(TimelineSidebarExportTest, AMonthOverItsTotalHidesNoOtherMonthsShortfall)
{
    // The bare 2 shows that April has been counted and that nothing of it is exported yet.
    ASSERT_TRUE(waitFor([&] { return monthBadge(4).text == QStringLiteral("2"); }));
    exportMonth(2024, 3, [&] { return !monthBadge(3).symbol.isEmpty(); });
    // The year gets its symbol when both months are complete, so waiting for it covers March as
    // well.
    exportMonth(2024, 4, [&] { return !yearBadge().symbol.isEmpty(); });

    // March keeps the records of an asset deleted since; April gains one not exported yet.
    library.writer().deleteAssets({march.first()});
    NewAsset added;
    added.creationDate = test::dayIn(2024, 4, 20);
    library.writer().addAsset(added);
    // The year is recounted after its months, on a later turn.
    ASSERT_TRUE(waitFor([&] {
        return monthBadge(4).text == QStringLiteral("2/3") && yearBadge().text == QStringLiteral("80%");
    })) << qPrintable(yearBadge().text);
    EXPECT_EQ(monthBadge(3).symbol, QStringLiteral("checkmark.circle.fill"));
    EXPECT_TRUE(yearBadge().symbol.isEmpty());
}

TEST_F(TimelineSidebarExportTest, RowsShownOnceFollowTheVersionSelection)
{
    exportMonth(2024, 3, [&] { return !monthBadge(3).symbol.isEmpty(); });
    // This index is used again after the selection changes, so the update must leave the rows in
    // place and not rebuild them.
    const QModelIndex marchRow = sidebar->model().monthIndex(2024, 3);
    EXPECT_EQ(marchRow.data(Qt::ToolTipRole).toString(), QStringLiteral("March 2024: 3 of 3 photos exported."));
    EXPECT_EQ(sidebar->model().yearIndex(2024).data(Qt::ToolTipRole).toString(),
              QStringLiteral("3 of 5 photos exported in 2024."));

    // The tooltips are read straight after this call with no wait, so the change must reach month
    // and year rows at once. The wording changes while the counts stay at 3 of 3 and 3 of 5.
    core().exportManager().setVersionSelection(ExportVersionSelection::editedWithOriginals);
    EXPECT_EQ(marchRow.data(Qt::ToolTipRole).toString(),
              QStringLiteral("March 2024: 3 of 3 photos fully exported (including original copies for edited photos)."));
    EXPECT_EQ(sidebar->model().yearIndex(2024).data(Qt::ToolTipRole).toString(),
              QStringLiteral("3 of 5 photos fully exported in 2024 (including original copies for edited photos)."));
}

} // namespace
} // namespace lv
