#pragma once

#include "export/exportmanager.h"
#include "libraryviewfixture.h"
#include "persistence/systemautosyncclock.h"
#include "records/exportrecordstore.h"
#include "support/appfixture.h"
#include "ui/library/assetgridmodel.h"
#include "ui/library/assetgridscrollview.h"
#include "ui/library/assetselectionmodel.h"
#include "ui/library/monthviewmodel.h"
#include "ui/library/timelineassettile.h"

#include <QTest>

#include <memory>

namespace lv::test {

// The production services over a real library and destination, started, with a
// timeline grid of one month on a manual clock of its own.
class GridFixture : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        ASSERT_TRUE(run(core().exportDestinationManager().selectFolder(destinationRoot())));
        core().start();
        settleStores();
    }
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
        AppFixture::TearDown();
    }
    void settleStores()
    {
        run(core().exportRecordStore().waitUntilSettled());
        settle();
    }

    // The grid of `scope`, loaded, shown at `size`.
    void showGrid(const PhotoFetchScope& scope, QSize size = QSize(600, 400))
    {
        month = std::make_unique<MonthViewModel>(core().photoLibraryManager());
        tile = std::make_unique<TimelineAssetTile>(core().exportRecordStore());
        tile->setSettings(core().exportManager().versionSelection(), core().exportManager().livePhotosPairedExport());
        gridModel = std::make_unique<AssetGridModel>(*month, *tile, core().photoLibraryManager(), clock);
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
        ASSERT_TRUE(detail::spinUntil([&] { return done() && !core().exportManager().hasExportWork(); },
                                      QDeadlineTimer(std::chrono::seconds(60))));
        settle();
    }

    TimeZoneScope zone{"UTC"};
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
