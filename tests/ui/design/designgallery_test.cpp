/*
 * Builds the design gallery on a library of four photos and checks that its tiles cover every
 * content state, with real covers arriving only after it is shown.
 */
#include "ui/design/designgallery.h"

#include "photolibrary/photolibraryfixture.h"
#include "platform/system/accessibilitysettings.h"
#include "support/asynctest.h"
#include "support/fakedesktopaccessibility.h"
#include "ui/design/lvcard.h"

#include <QDateTime>

#include <gtest/gtest.h>

namespace lv {
namespace {

// A set drops repeats and order, so the test depends on which states appear and not on how many
// tiles show them.
QSet<CoverTileContent::Kind> kinds(const QList<CoverTile>& tiles)
{
    QSet<CoverTileContent::Kind> shown;
    for (const CoverTile& tile : tiles)
        shown << tile.content.kind;
    return shown;
}

TEST(DesignGalleryTest, ShowsCardsAndEveryTileStateWithTheLibrarysCovers)
{
    test::ManagerFixture library;
    for (int day = 1; day <= 4; ++day) {
        library.builder.add({.creationDate = Date::fromQDateTime(QDateTime(QDate(2023, 11, day), QTime(9, 0), Qt::UTC)),
                             .size = QSize(64, 48)});
    }
    test::FakeDesktopAccessibility desktop;
    AccessibilitySettings settings(desktop);
    // Declared last, so the gallery is destroyed before the settings and the library it was given.
    DesignGallery gallery(settings, library.manager);
    EXPECT_EQ(gallery.findChildren<LVCard*>().size(), 2);
    EXPECT_TRUE(kinds(gallery.tiles()).contains(CoverTileContent::Kind::loading));
    // No cover is there before the gallery is shown; this makes the wait below prove that the
    // images came in afterwards.
    EXPECT_FALSE(kinds(gallery.tiles()).contains(CoverTileContent::Kind::images));

    gallery.resize(1280, 800);
    gallery.show();
    ASSERT_TRUE(test::detail::spinUntil([&] { return kinds(gallery.tiles()).contains(CoverTileContent::Kind::images); },
                                        QDeadlineTimer(test::defaultRunDeadline)));
    // Equality also holds the gallery to the other four states: loaded covers must not replace the
    // sample tiles for them.
    EXPECT_EQ(kinds(gallery.tiles()),
              (QSet<CoverTileContent::Kind>{CoverTileContent::Kind::loading, CoverTileContent::Kind::empty,
                                            CoverTileContent::Kind::failed, CoverTileContent::Kind::images,
                                            CoverTileContent::Kind::idle}));
    EXPECT_FALSE(settings.reduceTransparency());
}

} // namespace
} // namespace lv
