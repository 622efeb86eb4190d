#include "ui/library/monthcontentview.h"

#include "gridfixture.h"
#include "photolibrary/libraryrefreshstate.h"
#include "ui/library/timelinegridsummary.h"
#include "ui/library/yearcontentview.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace lv {
namespace {

using test::run;
using test::settle;

class MonthContentViewTest : public test::GridFixture {
protected:
    void SetUp() override
    {
        march = test::addPlainMonth(library.writer(), 2024, 3, 5);
        april = test::addPlainMonth(library.writer(), 2024, 4, 2);
        GridFixture::SetUp();
        QLocale::setDefault(QLocale(QStringLiteral("en_US")));
        pane = std::make_unique<MonthContentView>(core().photoLibraryManager(), core().exportRecordStore(),
                                                  core().exportManager(), clock, &selection);
        pane->resize(700, 500);
        pane->setMonth(2024, 3);
        pane->show();
        EXPECT_TRUE(waitFor([&] { return pane->model().hasCompleteSnapshot(); }));
    }
    void TearDown() override
    {
        // Its preheating ends before the services go.
        pane->hide();
        run(pane->model().thumbnailAssets().update({}));
        pane.reset();
        settle();
        QLocale::setDefault(QLocale::c());
        GridFixture::TearDown();
    }
    bool observes(int year, int month)
    {
        return core().photoLibraryManager().queryObservations().isObserved(MonthContentView::query(year, month));
    }
    QString addTo(int month)
    {
        NewAsset asset;
        asset.creationDate = test::dayIn(2024, month, 20);
        return library.writer().addAsset(asset);
    }

    QStringList march;
    QStringList april;
    std::unique_ptr<MonthContentView> pane;
};

TEST_F(MonthContentViewTest, ShowsTheMonthAndSelectsItsFirstPhoto)
{
    EXPECT_EQ(pane->title(), QStringLiteral("March 2024"));
    EXPECT_EQ(MonthContentView::loadKey(2024, 3), QStringLiteral("2024-3"));
    EXPECT_EQ(pane->model().assets().size(), 5);
    EXPECT_TRUE(observes(2024, 3));
    ASSERT_TRUE(selection.asset());
    EXPECT_EQ(selection.asset()->id, march.first());
    EXPECT_EQ(pane->summary().text(), QStringLiteral("0/5 exported"));
    EXPECT_FALSE(pane->showsLoadingNotice());
    EXPECT_TRUE(pane->errorNotice().isEmpty());
}

TEST_F(MonthContentViewTest, SwitchingToAnotherMonthMovesTheObservationAndLoadsIt)
{
    MonthContentView* before = pane.get();
    pane->setMonth(2024, 4);
    ASSERT_TRUE(waitFor([&] { return pane->model().hasCompleteSnapshot() && pane->model().assets().size() == 2; }));
    EXPECT_EQ(pane.get(), before);
    EXPECT_TRUE(observes(2024, 4));
    EXPECT_FALSE(observes(2024, 3));
    EXPECT_EQ(pane->title(), QStringLiteral("April 2024"));
}

TEST_F(MonthContentViewTest, APhotoAddedToTheMonthReloadsItInPlaceAndOneElsewhereLeavesItAlone)
{
    QList<bool> loadingNotice;
    QObject::connect(&pane->model(), &MonthViewModel::assetsChanged,
                     [&] { loadingNotice << pane->showsLoadingNotice(); });
    QSignalSpy replaced(&pane->model(), &MonthViewModel::assetsReplaced);
    const QString added = addTo(3);
    ASSERT_TRUE(waitFor([&] { return pane->model().indexOf(added) >= 0; }));
    EXPECT_EQ(replaced.count(), 1);
    EXPECT_FALSE(loadingNotice.contains(true));
    EXPECT_EQ(pane->model().assets().size(), 6);

    QSignalSpy changed(&pane->model(), &MonthViewModel::assetsChanged);
    const qint64 revision = core().photoLibraryManager().libraryRevision();
    addTo(4);
    ASSERT_TRUE(waitFor([&] { return core().photoLibraryManager().libraryRevision() != revision; }));
    settle();
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(MonthContentViewTest, ClearingFromATileEmptiesBothSelectionsAndAClickSetsThem)
{
    const QPoint first = pane->grid().visualRect(pane->grid().model()->index(0, 0)).center();
    QTest::mouseClick(pane->grid().viewport(), Qt::LeftButton, Qt::ControlModifier, first);
    settle();
    EXPECT_EQ(selection.asset(), std::nullopt);
    EXPECT_EQ(pane->model().selectedAssetId(), std::nullopt);

    const QPoint second = pane->grid().visualRect(pane->grid().model()->index(1, 0)).center();
    QTest::mouseClick(pane->grid().viewport(), Qt::LeftButton, {}, second);
    settle();
    ASSERT_TRUE(selection.asset());
    EXPECT_EQ(selection.asset()->id, march[1]);
    EXPECT_EQ(pane->model().selectedAssetId(), march[1]);
    EXPECT_FALSE(pane->model().userClearedSelection());
}

TEST_F(MonthContentViewTest, HidingDropsTheObservationAndTheLoad)
{
    pane->hide();
    EXPECT_FALSE(observes(2024, 3));
    EXPECT_EQ(pane->model().currentScope(), std::nullopt);
}

} // namespace
} // namespace lv

namespace lv {
namespace {

TEST(PaneExportStateTest, TheDestinationComesFirstThenTheHistory)
{
    using State = MonthContentView::ExportState;
    const QString readOnly = QStringLiteral("The export folder is read-only.");
    const QString unavailable = QString::fromUtf8("Export history isn’t available. Resolve the export history alert to export.");
    const struct {
        bool canExport;
        RecordStoreState history;
        State month;
        YearContentView::ExportState year;
    } cases[] = {
        {false, RecordStoreState::loading, {false, readOnly}, {false, readOnly}},
        {true, RecordStoreState::loading, {false, QString::fromUtf8("Loading export history…")},
         {false, QString::fromUtf8("Loading export history…")}},
        {true, RecordStoreState::ready, {true, QStringLiteral("Export unexported assets for this month")},
         {true, QStringLiteral("Export every photo in this year")}},
        {true, RecordStoreState::failed, {false, unavailable}, {false, unavailable}},
        {true, RecordStoreState::persistenceFailed, {false, unavailable}, {false, unavailable}},
        {true, RecordStoreState::unconfigured, {false, unavailable}, {false, unavailable}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MonthContentView::exportState(c.canExport, readOnly, c.history), c.month);
        EXPECT_EQ(YearContentView::exportState(c.canExport, readOnly, c.history), c.year);
    }
}

} // namespace
} // namespace lv
