/*
 * Drives the month pane, and later the year pane and the sidebar beside it, as real widgets over a
 * test library, and checks what they show, select, observe and export. Changes reach the models
 * through the event loop, so a test waits with waitFor for the state it expects and calls settle
 * before it claims that nothing more happened. The first fixture works on one pane and the
 * selection object handed to it. The second lets the panes, the sidebar and the export manager
 * share one record store, so an export started in one place must show in the others.
 */
#include "ui/library/monthcontentview.h"

#include "destination/destinationmanagerfixture.h"
#include "gridfixture.h"
#include "photolibrary/libraryrefreshstate.h"
#include "platform/system/volumeinfo.h"
#include "support/filetree.h"
#include "support/gatedwriter.h"
#include "ui/export/paneexportbutton.h"
#include "ui/library/timelinegridsummary.h"
#include "ui/library/timelinesidebarmodel.h"
#include "ui/library/timelinesidebarview.h"
#include "ui/library/yearcontentview.h"
#include "ui/library/yearmonthsmodel.h"

#include <QDir>
#include <QFile>
#include <QScrollBar>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace lv {
namespace {

using test::run;
using test::settle;

// March with 5 photos is on screen when a test begins, April with 2 is the month to switch to, and
// June with 600 is long enough to scroll far down and to be laid out in several batches.
class MonthContentViewTest : public test::GridFixture {
protected:
    void SetUp() override
    {
        // The months are written before GridFixture::SetUp. The returned ids are kept in the order
        // the pane shows them, so march[1] is the second tile of March.
        march = test::addPlainMonth(library.writer(), 2024, 3, 5);
        april = test::addPlainMonth(library.writer(), 2024, 4, 2);
        june = test::addPlainMonth(library.writer(), 2024, 6, 600);
        GridFixture::SetUp();
        // Titles and notices spell out month names, such as "March 2024", so the default locale is
        // fixed before the pane is made.
        QLocale::setDefault(QLocale(QStringLiteral("en_US")));
        pane = std::make_unique<MonthContentView>(core().photoLibraryManager(), core().exportRecordStore(),
                                                  core().exportManager(), core().exportDestinationManager(), clock,
                                                  &selection);
        pane->resize(700, 500);
        pane->setMonth(2024, 3);
        pane->show();
        // Tests start from a finished load. Without this wait a first look at the assets or the
        // selection could come before the batches do.
        EXPECT_TRUE(waitFor([&] { return pane->model().hasCompleteSnapshot(); }));
    }
    void TearDown() override
    {
        // Its preheating ends before the services go.
        pane->hide();
        // Run to its end here, while the pane and its model still exist.
        run(pane->model().thumbnailAssets().update({}));
        pane.reset();
        settle();
        QLocale::setDefault(QLocale::c());
        GridFixture::TearDown();
    }
    bool observes(int year, int month)
    {
        // Asks for the very query the pane builds for a month, so the answer concerns exactly that
        // month and not the library as a whole.
        return core().photoLibraryManager().queryObservations().isObserved(MonthContentView::query(year, month));
    }
    // Adds a photo on day 20 of the given month of 2024. Only the library is told here; the pane
    // learns of it on a later turn, so callers wait for the change to arrive.
    QString addTo(int month)
    {
        NewAsset asset;
        asset.creationDate = test::dayIn(2024, month, 20);
        return library.writer().addAsset(asset);
    }
    // June, scrolled down to a late photo, which shows in the middle of the grid.
    QString scrollJuneToALatePhoto()
    {
        pane->setMonth(2024, 6);
        // The count is checked as well, since it tells June's snapshot from that of March, whose 5
        // photos were loaded before.
        EXPECT_TRUE(waitFor([&] { return pane->model().hasCompleteSnapshot() && pane->model().assets().size() == 600; }));
        const QString late = june[540];
        // The layout runs in batches: the late rows are placed on later turns.
        EXPECT_TRUE(waitFor([&] {
            // Asked for again on each try, because a scroll made before row 540 has its place
            // falls short of it.
            pane->grid().scrollTo(pane->grid().model()->index(540, 0), QAbstractItemView::PositionAtCenter);
            return shows(late);
        }));
        settle();
        return late;
    }
    // A tile counts as shown when its centre lies in the viewport, so one that is cut by less than
    // half at an edge still passes. An id the model does not hold gives row -1, which fails the
    // first condition whatever rectangle came back.
    bool shows(const QString& assetId) const
    {
        const qsizetype row = pane->model().indexOf(assetId);
        const QRect tile = pane->grid().visualRect(pane->grid().model()->index(int(row), 0));
        return row >= 0 && pane->grid().viewport()->rect().contains(tile.center());
    }

    QStringList march;
    QStringList april;
    QStringList june;
    std::unique_ptr<MonthContentView> pane;
};

TEST_F(MonthContentViewTest, ShowsTheMonthAndSelectsItsFirstPhoto)
{
    EXPECT_EQ(pane->title(), QStringLiteral("March 2024"));
    // The month carries no leading zero in the key.
    EXPECT_EQ(MonthContentView::loadKey(2024, 3), QStringLiteral("2024-3"));
    EXPECT_EQ(pane->model().assets().size(), 5);
    EXPECT_TRUE(observes(2024, 3));
    ASSERT_TRUE(selection.asset());
    EXPECT_EQ(selection.asset()->id, march.first());
    EXPECT_EQ(pane->summary().text(), QStringLiteral("0/5 exported"));
    EXPECT_FALSE(pane->showsLoadingNotice());
    EXPECT_TRUE(pane->emptyNotice().isEmpty());
    EXPECT_TRUE(pane->errorNotice().isEmpty());
}

TEST_F(MonthContentViewTest, AMonthWithoutPhotosSaysSoOnceItHasLoadedAndOffersNoExport)
{
    const PaneExportButton& button = pane->exportButton();
    // March has to enable the button first. Otherwise the disabled state seen for May could be one
    // left over from the start.
    ASSERT_TRUE(waitFor([&] { return button.isEnabled(); })) << qPrintable(button.toolTip());
    pane->setMonth(2024, 5);
    // Right after the switch May has not been loaded, and the pane must not call a month empty
    // before it knows.
    EXPECT_TRUE(pane->emptyNotice().isEmpty());
    ASSERT_TRUE(waitFor([&] { return pane->model().hasCompleteSnapshot() && !pane->model().isLoading(); }));
    EXPECT_EQ(pane->summary().text(), QStringLiteral("0/0 exported"));
    EXPECT_EQ(pane->emptyNotice(), QStringLiteral("No photos in May 2024"));
    EXPECT_FALSE(button.isEnabled());
    // The button gives the same reason as the notice, so a user who hovers over it learns why it
    // is disabled.
    EXPECT_EQ(button.toolTip(), QStringLiteral("No photos in May 2024"));
    pane->setMonth(2024, 4);
    ASSERT_TRUE(waitFor([&] { return pane->model().assets().size() == 2; }));
    EXPECT_TRUE(pane->emptyNotice().isEmpty());
    EXPECT_TRUE(button.isEnabled());
    EXPECT_EQ(button.toolTip(), QStringLiteral("Export unexported assets for this month"));
}

TEST_F(MonthContentViewTest, SwitchingToAnotherMonthMovesTheObservationAndLoadsIt)
{
    MonthContentView* before = pane.get();
    pane->setMonth(2024, 4);
    ASSERT_TRUE(waitFor([&] { return pane->model().hasCompleteSnapshot() && pane->model().assets().size() == 2; }));
    EXPECT_EQ(pane.get(), before);
    EXPECT_TRUE(observes(2024, 4));
    // The observation moves with the pane. If March stayed observed, switching months would leave
    // observations behind.
    EXPECT_FALSE(observes(2024, 3));
    EXPECT_EQ(pane->title(), QStringLiteral("April 2024"));
}

TEST_F(MonthContentViewTest, APhotoAddedToTheMonthReloadsItInPlaceAndOneElsewhereLeavesItAlone)
{
    // Notes at each assetsChanged whether the loading notice is up. A reload in place must not
    // flash it, and a look after the reload would miss a short flash.
    QList<bool> loadingNotice;
    QObject::connect(&pane->model(), &MonthViewModel::assetsChanged,
                     [&] { loadingNotice << pane->showsLoadingNotice(); });
    QSignalSpy replaced(&pane->model(), &MonthViewModel::assetsReplaced);
    const QString added = addTo(3);
    ASSERT_TRUE(waitFor([&] { return pane->model().indexOf(added) >= 0; }));
    // One assetsReplaced stands for the whole reload: the 5 photos become 6 in a single step.
    EXPECT_EQ(replaced.count(), 1);
    EXPECT_FALSE(loadingNotice.contains(true));
    EXPECT_EQ(pane->model().assets().size(), 6);

    QSignalSpy changed(&pane->model(), &MonthViewModel::assetsChanged);
    const qint64 revision = core().photoLibraryManager().libraryRevision();
    addTo(4);
    // The new revision proves that the library has taken in April's photo. Only after that, and
    // after settle, does a count of 0 mean that the pane left the change alone rather than not
    // having heard of it yet.
    ASSERT_TRUE(waitFor([&] { return core().photoLibraryManager().libraryRevision() != revision; }));
    settle();
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(MonthContentViewTest, ClearingFromATileEmptiesBothSelectionsAndAClickSetsThem)
{
    const QPoint first = pane->grid().visualRect(pane->grid().model()->index(0, 0)).center();
    // The first tile is selected since the load, so a click with Control held toggles it off. The
    // shared selection and the model's own both have to follow.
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
    // A plain click ends the state in which the user wants nothing selected, which would otherwise
    // keep later reloads from choosing a photo.
    EXPECT_FALSE(pane->model().userClearedSelection());
}

TEST_F(MonthContentViewTest, MinimisingAndRestoringTheWindowKeepsTheGridAsItWas)
{
    const QString late = scrollJuneToALatePhoto();
    // An empty selection is part of what must survive, since a fresh load could select June's
    // first photo again.
    pane->model().clearSelection();
    settle();
    const int scrolled = pane->grid().verticalScrollBar()->value();
    QSignalSpy loading(&pane->model(), &MonthViewModel::isLoadingChanged);
    QSignalSpy replaced(&pane->model(), &MonthViewModel::assetsReplaced);

    pane->setWindowState(Qt::WindowMinimized);
    settle();
    // Minimising differs from hide(): the month stays observed, so nothing needs to be loaded when
    // the window comes back.
    EXPECT_TRUE(observes(2024, 6));
    pane->setWindowState(Qt::WindowNoState);
    settle();

    EXPECT_EQ(loading.count(), 0);
    EXPECT_EQ(replaced.count(), 0);
    EXPECT_TRUE(pane->model().hasCompleteSnapshot());
    EXPECT_EQ(pane->grid().verticalScrollBar()->value(), scrolled);
    EXPECT_TRUE(shows(late));
    EXPECT_EQ(pane->model().selectedAssetId(), std::nullopt);
    EXPECT_EQ(selection.asset(), std::nullopt);
}

TEST_F(MonthContentViewTest, AChangeToTheShownMonthKeepsTheLateTileInView)
{
    // The cases run one after another on the same library, so each size builds on the one before:
    // 600 after the edit, 599 after the deletion and 600 again after the addition.
    const struct {
        const char* change;
        std::function<void()> apply;
        qsizetype size;
    } cases[] = {
        {"an earlier photo edited",
         [&] {
             library.writer().edit(june[20], {NewResource{AssetResourceType::fullSizePhoto, library.jpegFile(QSize(8, 6)),
                                                          QStringLiteral("FullSizeRender.jpg"), QStringLiteral("public.jpeg")}});
         },
         600},
        {"an earlier photo deleted", [&] { library.writer().deleteAssets({june[10]}); }, 599},
        {"a photo added among the earlier ones",
         [&] {
             NewAsset asset;
             // 30 minutes and 30 seconds past dayIn(2024, 6), an offset small enough to fall among
             // the month's earlier photos.
             asset.creationDate = test::dayIn(2024, 6).addingSeconds(30 * 60 + 30);
             library.writer().addAsset(asset);
         },
         600},
    };
    const QString late = scrollJuneToALatePhoto();
    // One spy covers all three cases: changes must reach the grid as changes of rows. Qt's item
    // views answer a model reset by dropping their selection and current item.
    QSignalSpy reset(pane->grid().model(), &QAbstractItemModel::modelReset);
    for (const auto& c : cases) {
        // Made anew for each case, so that the signal of an earlier one cannot satisfy the wait.
        QSignalSpy replaced(&pane->model(), &MonthViewModel::assetsReplaced);
        c.apply();
        ASSERT_TRUE(waitFor([&] { return replaced.count() > 0; })) << c.change;
        settle();
        EXPECT_EQ(pane->grid().model()->rowCount(), c.size) << c.change;
        EXPECT_TRUE(shows(late)) << c.change;
    }
    EXPECT_EQ(reset.count(), 0);
    const AssetGridModel& rows = pane->grid().gridModel();
    // Looked up by id, since a row number shifts when photos before it come or go. The edit must
    // show in the grid's own rows and not just in the pane's model.
    EXPECT_EQ(rows.asset(int(pane->model().indexOf(june[20]))).id, june[20]);
    EXPECT_TRUE(rows.asset(int(pane->model().indexOf(june[20]))).hasAdjustments);
    EXPECT_EQ(rows.asset(0).id, june[0]);
}

TEST_F(MonthContentViewTest, ANewWidthKeepsTheFirstTileOnScreenInPlace)
{
    scrollJuneToALatePhoto();
    AssetGridScrollView& grid = pane->grid();
    // visualRect is measured from the viewport, so an unchanged top means that the tile has not
    // moved on screen, whatever the scroll bar's value is by then.
    auto top = [&](int row) { return grid.visualRect(grid.model()->index(row, 0)).top(); };
    // Fewer columns, more, the same columns with other gaps, and back.
    for (const int width : {520, 1100, 1090, 700}) {
        const int columns = grid.columnCount();
        // Each width starts from where the last one ended, and the tile to hold in place is picked
        // anew as the first one visible.
        const int first = int(pane->model().indexOf(grid.computeVisibleAssetIds().value(0)));
        const int before = top(first);
        // Deeper than the first batch of a new layout reaches.
        ASSERT_GT(first, 350);
        // Dragged there: a resize on each turn.
        for (int step = 1; step <= 4; ++step) {
            // Each step goes step/4 of the way still left, and the last goes all of it, so the
            // target is met exactly. From 700 to 520 the widths are 655, 588, 537 and 520, with
            // integer division cutting -67.5 to -67.
            pane->resize(pane->width() + (width - pane->width()) * step / 4, pane->height());
            // Handles this resize before the next one is made; without it the four could be laid
            // out as one.
            QCoreApplication::processEvents();
        }
        // Every batch of the new layout placed.
        ASSERT_TRUE(waitFor([&] { return grid.visualRect(grid.model()->index(599, 0)).isValid(); })) << width;
        settle();
        // Equal to the pixel, even where a new number of columns puts the photo in another row.
        EXPECT_EQ(top(first), before) << width << " px, " << columns << " to " << grid.columnCount() << " columns";
    }
}

TEST_F(MonthContentViewTest, HidingDropsTheObservationAndTheLoad)
{
    pane->hide();
    // Checked straight after the call: hide() has to drop the observation and the scope itself,
    // without a turn of the event loop.
    EXPECT_FALSE(observes(2024, 3));
    EXPECT_EQ(pane->model().currentScope(), std::nullopt);
}

} // namespace
} // namespace lv

namespace lv {
namespace {

using test::settle;

// The panes, the sidebar and the export manager over a library whose photos have
// their files, a destination whose probe a test may script and the production
// writer behind a gate.
class PaneExportTest : public test::GridFixture {
protected:
    void SetUp() override
    {
        test::LibraryBuilder::AssetSpec spec;
        for (int n = 0; n < 3; ++n) {
            // n = 0, 1 and 2 give March 2, March 3 and April 4: two photos for the month pane to
            // export and a third that only the year's export adds.
            spec.creationDate = test::dayIn(2024, n < 2 ? 3 : 4, 2 + n);
            spec.stem = QStringLiteral("IMG_%1").arg(n);
            library.add(spec);
        }
        // The gate wraps the writer the composition already holds. Gate and probe are both put in
        // before GridFixture::SetUp, ahead of the first use of core() below.
        writer = std::make_shared<test::GatedWriter>(ui.composition().assetResourceWriter);
        ui.composition().assetResourceWriter = writer;
        ui.composition().destinationProbe = probe;
        GridFixture::SetUp();
        QLocale::setDefault(QLocale(QStringLiteral("en_US")));
        monthPane = std::make_unique<MonthContentView>(core().photoLibraryManager(), core().exportRecordStore(),
                                                       exports(), core().exportDestinationManager(), clock,
                                                       &selection);
        // The pane gets its month but is not shown. Its button works without that, and showAll
        // shows it for a test that needs the views.
        monthPane->setMonth(2024, 3);
    }
    void TearDown() override
    {
        // Opened first, since a write still held at a closed gate would keep the export from
        // becoming idle.
        writer->open();
        // A history left failed has nothing to flush.
        if (core().exportRecordStore().state() == RecordStoreState::ready)
            ui.waitUntilIdle();
        // A test that did not call showAll leaves this pane hidden and the other two pointers
        // null, which reset() accepts.
        if (monthPane->isVisible()) {
            monthPane->hide();
            test::run(monthPane->model().thumbnailAssets().update({}));
        }
        monthPane.reset();
        yearPane.reset();
        sidebar.reset();
        settle();
        QLocale::setDefault(QLocale::c());
        GridFixture::TearDown();
    }
    ExportManager& exports() { return core().exportManager(); }
    // A failed assertion in here ends this helper only, not the test that called it.
    void showAll()
    {
        sidebar = std::make_unique<TimelineSidebarView>(core().photoLibraryManager(), core().photoLibraryManager(),
                                                        core().exportRecordStore(), exports());
        yearPane = std::make_unique<YearContentView>(core().photoLibraryManager(), core().photoLibraryManager(),
                                                     core().exportRecordStore(), exports(),
                                                     core().exportDestinationManager(), &selection);
        yearPane->setYear(2024);
        for (QWidget* view : {static_cast<QWidget*>(sidebar.get()), static_cast<QWidget*>(monthPane.get()),
                              static_cast<QWidget*>(yearPane.get())}) {
            view->resize(700, 500);
            view->show();
        }
        // Each view loads in its own time, so all three are waited for: the month's photos, the
        // year's two months and April's badge, which counts its one photo.
        ASSERT_TRUE(waitFor([&] {
            return monthPane->model().hasCompleteSnapshot() && yearPane->months().rowCount() == 2
                && monthBadge(4).text == QStringLiteral("1");
        }));
    }
    TimelineRowBadge yearBadge() const { return sidebar->model().yearRow(2024).badge; }
    TimelineRowBadge monthBadge(int month) const { return sidebar->model().monthRow(2024, month).badge; }
    bool marchTileExported() const
    {
        // Row 0 is March, the earlier of the year's two months.
        return yearPane->months().index(0).data(YearMonthsModel::FullyExportedRole).toBool();
    }
    QStringList exportedFiles(const QString& month) const
    {
        // Matched by folder: "03" picks the paths that contain 2024/03/.
        return test::namesIn(ui.destinationFiles()).filter(QStringLiteral("2024/") + month + u'/');
    }
    // Validates the destination again, so that a status just scripted into the probe is picked up,
    // and returns once the result has had time to reach the button.
    void revalidate()
    {
        ExportDestinationManager& destination = core().exportDestinationManager();
        destination.validate(ui.destinationRoot(), std::nullopt, {});
        test::run(destination.waitForValidationToSettle());
        settle();
    }

    std::shared_ptr<test::GatedWriter> writer;
    std::shared_ptr<test::ScriptedProbe> probe
        = std::make_shared<test::ScriptedProbe>(std::make_shared<const VolumeInfo>());
    std::unique_ptr<MonthContentView> monthPane;
    std::unique_ptr<YearContentView> yearPane;
    std::unique_ptr<TimelineSidebarView> sidebar;
};

TEST_F(PaneExportTest, ExportingMarchFromItsPaneShowsInTheSidebarAndTheYearPane)
{
    showAll();
    EXPECT_EQ(monthPane->exportButton().text(), QStringLiteral("Export Month"));
    EXPECT_EQ(monthPane->exportButton().toolTip(), QStringLiteral("Export unexported assets for this month"));
    // Closed before the click, so that the first write is held and the pause lands in the middle
    // of March.
    writer->close();
    QTest::mouseClick(&monthPane->exportButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return writer->waitingWrites() >= 1; }));

    // Paused while March's first photo is written: March is the active month.
    exports().queueCoordinator().pause();
    ASSERT_TRUE(waitFor([&] { return exports().isPaused(); }));
    // March has two photos and the first is held at the gate, so the badge reads "1 left".
    EXPECT_EQ(monthBadge(3), (TimelineRowBadge{QStringLiteral("1 left"), {}, TimelineRowBadge::Tone::orange, true}));
    EXPECT_FALSE(marchTileExported());

    writer->open();
    exports().resumeExportQueue();
    // The sidebar and the year pane are separate views of the same records, so the wait covers
    // both.
    ASSERT_TRUE(waitFor([&] { return !monthBadge(3).symbol.isEmpty() && marchTileExported(); }));
    EXPECT_EQ(monthBadge(3).symbol, QStringLiteral("checkmark.circle.fill"));
    EXPECT_FALSE(monthBadge(3).spinner);
    EXPECT_EQ(exportedFiles(QStringLiteral("03")).size(), 2) << qPrintable(exportedFiles(QStringLiteral("03")).join(u' '));
    // The month's button must export its own month only.
    EXPECT_TRUE(exportedFiles(QStringLiteral("04")).isEmpty());
    // Two of the year's three photos: the share is cut, not rounded.
    EXPECT_EQ(yearBadge().text, QStringLiteral("66%"));
    EXPECT_TRUE(yearBadge().symbol.isEmpty());

    EXPECT_EQ(yearPane->exportButton().toolTip(), QStringLiteral("Export every photo in this year"));
    QTest::mouseClick(&yearPane->exportButton(), Qt::LeftButton);
    // April's one photo joins March's two, so the year's badge goes from 66% to a check mark.
    ASSERT_TRUE(waitFor([&] { return !yearBadge().symbol.isEmpty(); }));
    EXPECT_EQ(exportedFiles(QStringLiteral("04")).size(), 1);
    EXPECT_EQ(yearBadge().symbol, QStringLiteral("checkmark.circle.fill"));
}

TEST_F(PaneExportTest, TheButtonNamesTheDestinationFirstThenTheHistory)
{
    const QString unavailable
        = QString::fromUtf8("Export history isn’t available. Resolve the export history alert to export.");
    const QString readOnly
        = QStringLiteral("Export folder is read-only. Allow write access or choose a writable folder.");
    QAbstractButton& button = monthPane->exportButton();
    // State and tooltip are compared together, because each reason for a disabled button has its
    // own text.
    auto shows = [&](bool enabled, const QString& help) {
        return button.isEnabled() == enabled && button.toolTip() == help;
    };
    ExportRecordStore& records = core().exportRecordStore();
    EXPECT_TRUE(shows(true, QStringLiteral("Export unexported assets for this month")));

    probe->setStatus(ExportDestinationStatus::readOnly);
    revalidate();
    records.configure(QStringLiteral("ANOTHER-DESTINATION"));
    ASSERT_EQ(records.state(), RecordStoreState::loading);
    // Two reasons hold at once, a read-only folder and a history that is still loading. The
    // folder's is the one to show.
    EXPECT_TRUE(shows(false, readOnly));
    // A blocked button keeps its reason when its pane has nothing to export as well.
    monthPane->exportButton().setNothingToExport(QStringLiteral("No photos in March 2024"));
    EXPECT_TRUE(shows(false, readOnly));
    monthPane->exportButton().setNothingToExport(std::nullopt);
    probe->setStatus(std::nullopt);
    revalidate();
    // A new name sets the store loading again, since revalidate runs the event loop and the
    // earlier load can finish in it.
    records.configure(QStringLiteral("YET-ANOTHER-DESTINATION"));
    ASSERT_EQ(records.state(), RecordStoreState::loading);
    EXPECT_TRUE(shows(false, QString::fromUtf8("Loading export history…")));

    const QString broken = ui.stateRoot() + QStringLiteral("/ExportRecords/BROKEN");
    ASSERT_TRUE(QDir().mkpath(broken));
    QFile snapshot(broken + QStringLiteral("/export-records.json"));
    ASSERT_TRUE(snapshot.open(QIODevice::WriteOnly));
    // Not valid JSON: a brace stands where the array should be closed, so reading this history has
    // to fail.
    snapshot.write("{\"A1\": [}");
    // Closed before configure, so that the text is on disk when the store reads it.
    snapshot.close();
    records.configure(QStringLiteral("BROKEN"));
    test::run(records.waitUntilSettled());
    ASSERT_EQ(records.state(), RecordStoreState::failed);
    EXPECT_TRUE(shows(false, unavailable));
}

} // namespace
} // namespace lv
