/*
 * Pins down how launch arguments shape the app's composition, how old state folders are removed,
 * and how surface keys become library selections. The composition tests build their objects
 * through the shared fixture and inspect the result without starting the app. The resolver test
 * needs no fixture: it passes a reference date and fixes the time zone, so its result does not
 * depend on the machine or the day.
 */
#include "app/appcomposition.h"
#include "app/screenshotsurfaceresolver.h"
#include "photolibrary/photolibraryservicereader.h"
#include "photolibrary/screenshotphotolibraryservice.h"
#include "pipeline/productionlibraryassetreader.h"
#include "support/appfixture.h"
#include "support/timezonescope.h"

#include <QDateTime>
#include <QFile>

namespace lv::test {
namespace {

using AppCompositionTest = AppFixture;

TEST_F(AppCompositionTest, OnlyTheExactScreenshotArgumentSwitchesScreenshotModeOn)
{
    // A value after the argument makes it a different string, so this launch has to stay a normal
    // one with auto sync and the updater on.
    const AppComposition production = composition({u"lumvale"_qs, u"--screenshot-mode=yes"_qs});
    EXPECT_FALSE(production.isScreenshotMode);
    EXPECT_TRUE(production.wiresAutoSync);
    EXPECT_EQ(production.updaterMode, UpdaterMode::updateFramework);
    EXPECT_EQ(production.photoLibraryServiceOverride, nullptr);
    EXPECT_NE(dynamic_cast<ProductionLibraryAssetReader*>(production.libraryAssetReader.get()), nullptr);

    // Screenshot mode must swap the photo library and its reader together and switch off whatever
    // could act on its own during a capture.
    const AppComposition screenshot = composition({u"lumvale"_qs, u"--screenshot-mode"_qs});
    EXPECT_TRUE(screenshot.isScreenshotMode);
    EXPECT_FALSE(screenshot.wiresAutoSync);
    EXPECT_EQ(screenshot.updaterMode, UpdaterMode::disabled);
    EXPECT_NE(dynamic_cast<ScreenshotPhotoLibraryService*>(screenshot.photoLibraryServiceOverride.get()), nullptr);
    EXPECT_NE(dynamic_cast<PhotoLibraryServiceReader*>(screenshot.libraryAssetReader.get()), nullptr);
    EXPECT_EQ(screenshot.screenshotWindowSize, std::nullopt);
}

TEST_F(AppCompositionTest, TheWindowSizeNeedsTwoUsableNumbers)
{
    // Each row gives the size arguments and the size expected from them. A missing, non-numeric or
    // nan side voids the whole size rather than half of it; nan has a row of its own because
    // number parsers commonly accept it. In 1440=1000 the part after the last equals sign counts.
    const struct {
        QStringList sizes;
        std::optional<QSizeF> expected;
    } rows[] = {
        {{u"--screenshot-width=1440"_qs, u"--screenshot-height=900"_qs}, QSizeF(1440, 900)},
        {{u"--screenshot-width=1440"_qs}, std::nullopt},
        {{u"--screenshot-width=wide"_qs, u"--screenshot-height=900"_qs}, std::nullopt},
        {{u"--screenshot-width=1440"_qs, u"--screenshot-height=nan"_qs}, std::nullopt},
        {{u"--screenshot-width=1440=1000"_qs, u"--screenshot-height=900"_qs}, QSizeF(1000, 900)},
    };
    for (const auto& row : rows) {
        const AppComposition made = composition(QStringList{u"--screenshot-mode"_qs} + row.sizes);
        EXPECT_EQ(made.screenshotWindowSize, row.expected) << qPrintable(row.sizes.join(u' '));
    }
    // The same usable sizes have no effect unless the mode itself is on.
    const AppComposition withoutMode = composition({u"--screenshot-width=1440"_qs, u"--screenshot-height=900"_qs});
    EXPECT_EQ(withoutMode.screenshotWindowSize, std::nullopt);
}

TEST_F(AppCompositionTest, TheSurfaceKeyIsReadOnEveryLaunchFromTheFirstSurfaceArgument)
{
    // Two surface arguments, of which the first must win. The key is read although screenshot mode
    // is off.
    const AppComposition production = composition(
        {u"--screenshot-surface=timeline"_qs, u"--screenshot-surface=collections-favorites"_qs});
    EXPECT_FALSE(production.isScreenshotMode);
    EXPECT_EQ(production.screenshotSurfaceKey, u"timeline"_qs);
    // Unlike the sizes, the surface key keeps everything after the first equals sign.
    EXPECT_EQ(composition({u"--screenshot-surface=a=b"_qs}).screenshotSurfaceKey, u"a=b"_qs);
    // With nothing after the equals sign the key is the argument's own name, which the resolver
    // test below expects to match no surface.
    EXPECT_EQ(composition({u"--screenshot-surface="_qs}).screenshotSurfaceKey, u"--screenshot-surface"_qs);
    EXPECT_EQ(composition({u"lumvale"_qs}).screenshotSurfaceKey, std::nullopt);
}

TEST_F(AppCompositionTest, LegacyStateIsRemovedFromBothFoldersAndNothingOutsideThem)
{
    const AppComposition made = composition();
    // Asking for the paths creates nothing, so the test makes the folders it needs itself.
    const AppComposition::StateDirectories folders = made.stateDirectories(u"OLD"_qs);
    EXPECT_EQ(folders.exportRecords, stateRoot() + u"/ExportRecords/OLD"_qs);
    EXPECT_EQ(folders.autoSync, stateRoot() + u"/AutoSync/destinations/OLD"_qs);
    ASSERT_TRUE(QDir().mkpath(folders.autoSync + u"/inner"_qs));
    // A neighbour that has to survive every removal below.
    ASSERT_TRUE(QDir().mkpath(made.stateDirectories(u"KEEP"_qs).exportRecords));

    // The records folder is missing: the Auto Export folder still goes.
    made.gcLegacyState(u"OLD"_qs);
    EXPECT_FALSE(QDir(folders.autoSync).exists());
    // None of these names may be used as a path. Below ExportRecords, ".." would reach the state
    // root, "../ExportRecords" the folder itself, and an empty name the parent of all records;
    // each would take KEEP along.
    made.gcLegacyState(u".."_qs);
    made.gcLegacyState(u"../ExportRecords"_qs);
    made.gcLegacyState(QString());
    EXPECT_TRUE(QDir(made.stateDirectories(u"KEEP"_qs).exportRecords).exists());
}

TEST(ScreenshotSurfaceResolverTest, KeysResolveToTheirSurfacesAgainstTheReferenceDate)
{
    // Noon UTC is 13:00 in Berlin in March and 14:00 in June, so the calendar day and month are
    // the same in both zones.
    const TimeZoneScope zone("Europe/Berlin");
    const Date march15 = Date::fromQDateTime(QDateTime(QDate(2025, 3, 15), QTime(12, 0), Qt::UTC));
    using S = LibrarySelection;
    using Surface = ScreenshotSurfaceResolver::Surface;
    // The expected surface holds the section, the main selection and the further selected items.
    // The last four rows must give nothing: wrong case, an unknown album, a bare argument name and
    // no key.
    const struct {
        std::optional<QString> key;
        std::optional<Surface> expected;
    } rows[] = {
        {u"timeline"_qs, Surface{LibrarySection::timeline, S::timelineMonth(2025, 3), {}}},
        {u"timeline-multi-select"_qs,
         Surface{LibrarySection::timeline, S::timelineMonth(2025, 3), {S::timelineYear(2024), S::timelineYear(2023)}}},
        {u"collections-favorites"_qs, Surface{LibrarySection::collections, S::favorites(), {}}},
        {u"collections-album-family"_qs, Surface{LibrarySection::collections, S::album(u"family"_qs), {}}},
        {u"collections-album-paris"_qs, Surface{LibrarySection::collections, S::album(u"paris"_qs), {}}},
        {u"collections-folder-trips"_qs, Surface{LibrarySection::collections, S::folder(u"trips"_qs), {}}},
        {u"collections-shared-album-family-stream"_qs,
         Surface{LibrarySection::collections, S::sharedAlbum(u"family-stream"_qs), {}}},
        {u"collections-multi-select"_qs,
         Surface{LibrarySection::collections, S::album(u"family"_qs),
                 {S::favorites(), S::album(u"porvoo"_qs), S::folder(u"trips"_qs)}}},
        {u"Timeline"_qs, std::nullopt},
        {u"collections-album-rome"_qs, std::nullopt},
        {u"--screenshot-surface"_qs, std::nullopt},
        {std::nullopt, std::nullopt},
    };
    // The failing row is named by its key, with "none" standing for the absent one.
    for (const auto& row : rows)
        EXPECT_EQ(ScreenshotSurfaceResolver::surface(row.key, march15), row.expected) << qPrintable(row.key.value_or(u"none"_qs));

    // From June on, the made-up timeline's eighteen months begin in the year before.
    const Date june1 = Date::fromQDateTime(QDateTime(QDate(2025, 6, 1), QTime(12, 0), Qt::UTC));
    // Eighteen months ending in March 2025 reach back to October 2023, so two earlier years can be
    // selected. Ending in June 2025 they start in January 2024, and 2023 drops out.
    EXPECT_EQ(ScreenshotSurfaceResolver::surface(u"timeline-multi-select"_qs, june1),
              (Surface{LibrarySection::timeline, S::timelineMonth(2025, 6), {S::timelineYear(2024)}}));
}

} // namespace
} // namespace lv::test
