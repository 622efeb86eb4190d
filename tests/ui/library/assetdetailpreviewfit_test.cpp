/*
 * Checks how a preview picture is fitted into a widget's area: its pixel size, its pixel ratio and
 * its centred position. It also checks that an unchanged request gets the earlier result back and
 * a changed one does not.
 */
#include "ui/library/assetdetailpreviewfit.h"

#include <gtest/gtest.h>

namespace lv {
namespace {

TEST(AssetDetailPreviewFitTest, FitsThePictureIntoTheAreaAtItsPixelRatioAndCentresIt)
{
    struct Case {
        const char* name;
        QSize picture;
        QSize area;
        qreal ratio;
        QSize pixels;
        QPoint topLeft;
    };
    // For 2560 x 1920 in 400 x 600 the width limits: 400 / 2560 gives 400 x 300, placed at (600 -
    // 300) / 2 = 150 from the top. Ratio 2 doubles the pixels but not the position, which is in
    // logical units.
    const Case cases[] = {
        {"wide picture, tall area", {2560, 1920}, {400, 600}, 1, {400, 300}, {0, 150}},
        {"tall picture, wide area", {1200, 1600}, {800, 400}, 1, {300, 400}, {250, 0}},
        {"at ratio 2", {2560, 1920}, {400, 600}, 2, {800, 600}, {0, 150}},
        {"a small picture keeps its own pixels", {40, 30}, {400, 600}, 1, {40, 30}, {180, 285}},
        {"an empty area still gets a pixel", {2560, 1920}, {0, 0}, 1, {1, 1}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage picture(c.picture, QImage::Format_RGB32);
        picture.fill(Qt::darkGreen);
        AssetDetailPreviewFit fit;
        const QImage& fitted = fit.image(picture, c.area, c.ratio);
        EXPECT_EQ(fitted.size(), c.pixels);
        EXPECT_EQ(fitted.devicePixelRatio(), c.ratio);
        EXPECT_EQ(AssetDetailPreviewFit::topLeft(fitted, c.area), c.topLeft);
    }
}

TEST(AssetDetailPreviewFitTest, ScalesAgainOnlyForAnotherPictureAreaOrRatio)
{
    QImage picture(2560, 1920, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    AssetDetailPreviewFit fit;
    // Equal cache keys mean the same QImage data came back, so nothing was scaled a second time.
    const qint64 first = fit.image(picture, {400, 300}, 1).cacheKey();
    EXPECT_EQ(fit.image(picture, {400, 300}, 1).cacheKey(), first) << "the same paint again";

    QImage other(2560, 1920, QImage::Format_RGB32);
    other.fill(Qt::darkRed);
    const QImage& replaced = fit.image(other, {400, 300}, 1);
    EXPECT_NE(replaced.cacheKey(), first);
    EXPECT_EQ(replaced.pixel(200, 150), QColor(Qt::darkRed).rgb()) << "never the last picture's fit";
    EXPECT_EQ(fit.image(other, {200, 150}, 1).size(), QSize(200, 150));
    EXPECT_EQ(fit.image(other, {200, 150}, 2).size(), QSize(400, 300));
}

} // namespace
} // namespace lv
