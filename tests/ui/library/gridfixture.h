#pragma once

#include "app/appcore.h"
#include "destination/exportdestinationmanager.h"
#include "export/exportmanager.h"
#include "libraryviewfixture.h"
#include "persistence/autoexport/systemautosyncclock.h"
#include "records/exportrecordstore.h"
#include "support/uitestenvironment.h"
#include "ui/library/assetgridmodel.h"
#include "ui/library/assetgridscrollview.h"
#include "ui/library/assetselectionmodel.h"
#include "ui/library/monthviewmodel.h"
#include "ui/library/timelineassettile.h"

#include <QTest>

#include <memory>

namespace lv::test {

// The application's services over a real library and destination (the shared
// UiTestEnvironment), started, with a timeline grid of one month whose
// thumbnails pause on a manual clock of their own.
class GridFixture : public ::testing::Test {
protected:
    void SetUp() override { ui.startWithDestination(); }
    void TearDown() override
    {
        grid.reset();
        if (month) {
            month->thumbnailAssets().setActive(false);
            run(month->thumbnailAssets().update({}));
        }
        gridModel.reset();
        tile.reset();
        month.reset();
        settle();
    }
    AppCore& core() { return ui.core(); }
    // Spins, moving the environment's clock on, until done holds: library changes
    // reach the views after a pause on that clock.
    bool waitFor(const std::function<bool()>& done)
    {
        return detail::spinUntil(
            [&] {
                ui.advance(0.5);
                return done();
            },
            QDeadlineTimer(lv::test::defaultRunDeadline));
    }

    // The month model and the grid's rows, with no view yet.
    void makeModels()
    {
        month = std::make_unique<MonthViewModel>(core().photoLibraryManager());
        tile = std::make_unique<TimelineAssetTile>(core().exportRecordStore());
        tile->setSettings(core().exportManager().versionSelection(), core().exportManager().livePhotosPairedExport());
        gridModel = std::make_unique<AssetGridModel>(*month, *tile, core().photoLibraryManager(), clock);
    }
    // The grid of `scope`, loaded, shown at `size`.
    void showGrid(const PhotoFetchScope& scope, QSize size = QSize(600, 400))
    {
        makeModels();
        grid = std::make_unique<AssetGridScrollView>(*gridModel, &selection);
        grid->resize(size);
        grid->show();
        run(month->load(scope));
        settle();
    }
    QPoint tileCentre(int row) const { return grid->visualRect(gridModel->index(row)).center(); }
    void click(int row, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, modifiers, tileCentre(row));
        settle();
    }
    // Exports the month through the export manager and waits until its records say so.
    void exportMonth(int year, int month, const std::function<bool()>& done)
    {
        core().exportManager().startExportMonth(year, month);
        ui.waitUntilIdle();
        ASSERT_TRUE(detail::spinUntil(done, QDeadlineTimer(lv::test::defaultRunDeadline)));
        settle();
    }

    TimeZoneScope zone{"UTC"};
    UiTestEnvironment ui;
    LibraryBuilder& library = ui.library;
    std::shared_ptr<ManualClock> manual = std::make_shared<ManualClock>(Date(1000));
    SystemAutoSyncClock clock{manual};
    AssetSelectionModel selection;
    std::unique_ptr<MonthViewModel> month;
    std::unique_ptr<TimelineAssetTile> tile;
    std::unique_ptr<AssetGridModel> gridModel;
    std::unique_ptr<AssetGridScrollView> grid;
};

} // namespace lv::test

namespace lv::test {

// A March of 450 photos, a video, an edited photo and a Live Photo, each with its files.
inline QStringList addMarch(LibraryBuilder& library)
{
    QList<LibraryBuilder::AssetSpec> specs;
    for (int n = 0; n < 453; ++n) {
        LibraryBuilder::AssetSpec spec;
        spec.creationDate = dayIn(2024, 3).addingSeconds(n * 60.0);
        spec.stem = QStringLiteral("IMG_%1").arg(n, 4, 10, QLatin1Char('0'));
        spec.mediaType = n == 450 ? AssetMediaType::video : AssetMediaType::image;
        spec.edited = n == 451;
        spec.livePhoto = n == 452;
        specs.append(spec);
    }
    return library.addAll(specs);
}

} // namespace lv::test
