/*
 * Renders symbols by name through Icons and inspects their pixels, the render counter and the null
 * result for an unknown name. One list of names drives the first test, which draws each entry and
 * then compares the list with Icons::names(). The counter is read through a static call, so the
 * caching test measures differences from a starting value instead of totals.
 */
#include "ui/design/icons.h"

#include <QImage>

#include <gtest/gtest.h>

namespace lv {
namespace {

// The symbols the library, export, status and settings views name.
const QStringList kViewSymbols = {
    u"arrow.clockwise"_qs, u"arrow.right"_qs, u"arrow.triangle.2.circlepath"_qs,
    u"arrow.triangle.2.circlepath.icloud"_qs, u"arrow.up.circle.fill"_qs, u"calendar"_qs, u"checkmark.circle"_qs,
    u"checkmark.circle.fill"_qs, u"checkmark.icloud"_qs, u"checkmark.rectangle.stack"_qs, u"checkmark.seal"_qs,
    u"checkmark.seal.fill"_qs, u"circle"_qs, u"circle.lefthalf.filled"_qs, u"circle.slash"_qs, u"clock"_qs,
    u"clock.arrow.2.circlepath"_qs, u"clock.arrow.circlepath"_qs, u"clock.fill"_qs, u"doc.on.doc"_qs,
    u"exclamationmark.icloud"_qs, u"exclamationmark.shield.fill"_qs, u"exclamationmark.triangle"_qs,
    u"exclamationmark.triangle.fill"_qs, u"externaldrive.badge.exclamationmark"_qs, u"externaldrive.fill"_qs,
    u"folder"_qs, u"folder.badge.questionmark"_qs, u"folder.fill"_qs, u"gearshape"_qs, u"heart.fill"_qs,
    u"icloud.slash"_qs, u"info.circle"_qs, u"info.circle.fill"_qs, u"lock.fill"_qs, u"pause.circle"_qs,
    u"pause.circle.fill"_qs, u"pause.fill"_qs, u"person.2.crop.square.stack"_qs, u"photo"_qs,
    u"photo.badge.exclamationmark"_qs, u"photo.on.rectangle.angled"_qs, u"photo.stack"_qs, u"play.fill"_qs,
    u"questionmark.circle"_qs, u"questionmark.folder"_qs, u"rectangle.stack"_qs, u"slider.horizontal.3"_qs,
    u"sparkles"_qs, u"trash"_qs, u"tray.and.arrow.down"_qs, u"video.fill"_qs, u"xmark"_qs, u"xmark.circle"_qs,
};

int inkedPixels(const QImage& image)
{
    int inked = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            inked += qAlpha(image.pixel(x, y)) > 0;
    return inked;
}

TEST(IconsTest, EverySymbolTheViewsUseLoadsAndDrawsInk)
{
    for (const QString& name : kViewSymbols) {
        ASSERT_TRUE(Icons::contains(name)) << qPrintable(name);
        const QPixmap pixmap = Icons::pixmap(name, 24, Qt::black, 1);
        ASSERT_FALSE(pixmap.isNull()) << qPrintable(name);
        const int inked = inkedPixels(pixmap.toImage());
        // A 24 by 24 image has 576 pixels. More than 24 with ink rules out an almost blank
        // drawing, and fewer than 576 rules out a filled square.
        EXPECT_GT(inked, 24) << qPrintable(name);
        EXPECT_LT(inked, 24 * 24) << qPrintable(name);
    }
    // List equality covers order too, so a symbol added to Icons has to be entered above at the
    // position where names() returns it.
    EXPECT_EQ(Icons::names(), kViewSymbols);
}

TEST(IconsTest, RendersInTheColourWithKnockOutsCutAway)
{
    const QImage image = Icons::pixmap(u"checkmark.circle.fill"_qs, 24, QColor(10, 200, 30), 2).toImage();
    // 24 logical pixels at a ratio of 2 make 48 device pixels a side, and the coordinates below
    // are device pixels.
    ASSERT_EQ(image.size(), QSize(48, 48));
    EXPECT_EQ(image.pixelColor(8, 24), QColor(10, 200, 30));
    // The check's elbow is cut out of the disc.
    EXPECT_EQ(qAlpha(image.pixel(21, 31)), 0);
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
}

TEST(IconsTest, EachCombinationIsRenderedOnce)
{
    const qint64 before = Icons::renderedCount();
    // The other tests here ask for sizes 16 and 24, so size 17 cannot already have been rendered
    // by them.
    const QPixmap first = Icons::pixmap(u"clock"_qs, 17, Qt::red, 1);
    const QPixmap again = Icons::pixmap(u"clock"_qs, 17, Qt::red, 1);
    EXPECT_EQ(Icons::renderedCount(), before + 1);
    EXPECT_EQ(first.cacheKey(), again.cacheKey());
    // Another colour and another ratio each need a render of their own, which with the first one
    // makes before + 3.
    Icons::pixmap(u"clock"_qs, 17, Qt::blue, 1);
    Icons::pixmap(u"clock"_qs, 17, Qt::red, 2);
    EXPECT_EQ(Icons::renderedCount(), before + 3);
    EXPECT_EQ(Icons::pixmap(u"clock"_qs, 17, Qt::red, 2).devicePixelRatio(), 2);
}

TEST(IconsTest, AnUnknownNameGivesANullPixmap)
{
    EXPECT_FALSE(Icons::contains(u"no.such.symbol"_qs));
    EXPECT_TRUE(Icons::pixmap(u"no.such.symbol"_qs, 16, Qt::black, 1).isNull());
}

} // namespace
} // namespace lv
