#include "ui/library/assetgridmodel.h"

#include "gridfixture.h"
#include "ui/library/thumbnailloader.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace lv {
namespace {

using test::run;
using test::settle;

class AssetGridModelTest : public test::GridFixture {
protected:
    void SetUp() override
    {
        march = test::addMarch(library);
        GridFixture::SetUp();
    }

    QSet<int> announcedRows(const QSignalSpy& spy) const
    {
        QSet<int> rows;
        for (const QList<QVariant>& change : spy) {
            for (int row = change[0].toModelIndex().row(); row <= change[1].toModelIndex().row(); ++row)
                rows.insert(row);
        }
        return rows;
    }

    QStringList march;
};

// Scrolling back over cached pictures hands a whole viewport its pictures in one
// turn: each turn prepares a few tile images and the other tiles show their
// pictures as they are (never the placeholder) until a later turn prepares them.
TEST_F(AssetGridModelTest, ATurnPreparesAFewTileImagesAndTheOtherTilesShowTheirPicturesUntilLaterTurns)
{
    makeModels();
    run(month->load(PhotoFetchScope::timeline(2024, 3)));
    settle();
    constexpr int kRows = 2 * AssetGridModel::kTileImagesPerTurn + 3;
    constexpr qreal kRatio = 2;
    for (int row = 0; row < kRows; ++row)
        gridModel->picture(row, kRatio, true);
    // Their fast pictures; the sharp stage waits on the manual clock.
    ASSERT_TRUE(test::detail::spinUntil(
        [&] {
            for (int row = 0; row < kRows; ++row) {
                if (!gridModel->loader(gridModel->asset(row).id)->image())
                    return false;
            }
            return true;
        },
        QDeadlineTimer(lv::test::defaultRunDeadline)));

    QSignalSpy announced(gridModel.get(), &QAbstractItemModel::dataChanged);
    QSet<int> prepared;
    for (int turn = 0; prepared.size() < kRows; ++turn) {
        ASSERT_LT(turn, 3);
        announced.clear();
        const qsizetype preparedBefore = prepared.size();
        QSet<int> unprepared;
        for (int row = 0; row < kRows; ++row) {
            const ThumbnailView::Picture picture = gridModel->picture(row, kRatio, true);
            ASSERT_TRUE(picture.image) << "row " << row << " turn " << turn;
            EXPECT_FALSE(picture.failed);
            const ThumbnailLoader& loader = *gridModel->loader(gridModel->asset(row).id);
            if (picture.isTileImage) {
                EXPECT_EQ(picture.image->size(), QSize(ThumbnailView::kSide, ThumbnailView::kSide) * kRatio);
                prepared.insert(row);
            } else {
                EXPECT_EQ(picture.image->cacheKey(), loader.image()->cacheKey());
                unprepared.insert(row);
            }
        }
        EXPECT_EQ(prepared.size() - preparedBefore,
                  std::min<qsizetype>(AssetGridModel::kTileImagesPerTurn, kRows - preparedBefore));
        // The turn ends: exactly the tiles drawn from their pictures are announced again.
        QCoreApplication::processEvents();
        EXPECT_EQ(announcedRows(announced), unprepared) << "turn " << turn;
    }
}

} // namespace
} // namespace lv
