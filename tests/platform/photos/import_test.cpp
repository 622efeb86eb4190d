/*
 * Imports a folder of mixed files through FolderImporter and compares the resulting assets with a
 * table of expected values. Each dated file has its own year and its own source for the date: EXIF
 * in the photo, the creation time in the movie, the modification time of the PNG. Sorting by date
 * therefore fixes the order of the assets, and a date taken from the wrong source would show up.
 */
#include "platform/photos/folderimporter.h"
#include "support/librarybuilder.h"
#include "support/mediafixtures.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTimeZone>

#include <ctime>

namespace lv {
namespace {

using test::MediaFixtures::writeJpeg;
using test::MediaFixtures::writeMovie;

TEST(ImportTest, pairsLivePhotosAndTakesCaptureDates)
{
    if (!MovieWriter::isAvailable(MovieWriter::Codec::h264))
        GTEST_SKIP() << "no H.264 encoder";
    qputenv("TZ", "Europe/Berlin");
    tzset();
    test::LibraryBuilder builder;
    const QString folder = builder.scratchPath("Summer");
    QDir().mkpath(folder);

    // A local time, read in the zone set above: 10:20:30 in Berlin in July is 08:20:30 UTC.
    const QDateTime exifTime(QDate(2023, 7, 14), QTime(10, 20, 30), Qt::LocalTime);
    const QDateTime clipTime(QDate(2022, 1, 2), QTime(3, 4, 5), QTimeZone::utc());
    const QDateTime fileTime(QDate(2021, 5, 6), QTime(7, 8, 9), QTimeZone::utc());
    writeJpeg(folder + "/IMG_0001.JPG", {64, 48}, 1, exifTime);
    MovieWriter::Options pairedMovie;
    // One second later than the photo, so the expected date reveals that the pair is dated by its
    // photo and not by its movie.
    pairedMovie.creationTime = exifTime.addSecs(1);
    writeMovie(folder + "/IMG_0001.MOV", pairedMovie);
    MovieWriter::Options clip;
    clip.creationTime = clipTime;
    clip.size = {160, 120};
    writeMovie(folder + "/clip.mov", clip);
    QImage(16, 16, QImage::Format_RGB32).save(folder + "/plain.png");
    {
        QFile plain(folder + "/plain.png");
        ASSERT_TRUE(plain.open(QIODevice::ReadWrite));
        plain.setFileTime(fileTime, QFileDevice::FileModificationTime);
    }
    test::MediaFixtures::writeBytes(folder + "/notes.txt", "not media");

    FolderImporter importer(builder.writer());
    // Five files lie in the folder: the JPG and MOV of the same base name become one asset, the
    // clip and the PNG one each, and the text file none, which makes three.
    EXPECT_EQ(importer.importFolder(folder, true).size(), 3);

    const auto library = builder.open();
    FetchOptions byDate;
    byDate.sort = FetchOptions::Sort::creationDateAscending;
    const FetchResult<Asset> assets = library->fetchAssets(byDate);
    ASSERT_EQ(assets.count(), 3);

    // Listed in ascending order of date, 2021, 2022 and 2023, because the loop matches entries to
    // the fetched assets by position.
    const struct {
        Date date;
        AssetMediaType type;
        bool live;
        QList<AssetResourceType> resources;
        QSize size;
    } expected[] = {
        {Date::fromQDateTime(fileTime), AssetMediaType::image, false, {AssetResourceType::photo}, {16, 16}},
        {Date::fromQDateTime(clipTime), AssetMediaType::video, false, {AssetResourceType::video}, {160, 120}},
        {Date::fromQDateTime(exifTime), AssetMediaType::image, true,
         {AssetResourceType::photo, AssetResourceType::pairedVideo}, {64, 48}},
    };
    for (qsizetype i = 0; i < assets.count(); ++i) {
        const Asset asset = assets.object(i);
        EXPECT_EQ(asset.creationDate, expected[i].date) << i;
        EXPECT_EQ(asset.mediaType, expected[i].type) << i;
        EXPECT_EQ(bool(asset.mediaSubtypes & AssetMediaSubtype::photoLive), expected[i].live) << i;
        EXPECT_EQ(QSize(int(asset.pixelWidth), int(asset.pixelHeight)), expected[i].size) << i;
        QList<AssetResourceType> types;
        for (const AssetResource& resource : library->resources(asset))
            types.append(resource.type);
        EXPECT_EQ(types, expected[i].resources) << i;
    }
    EXPECT_GT(assets.object(1).duration, 0.5);
    // The paired movie comes second, after the photo, and keeps the name it had in the folder.
    EXPECT_EQ(library->resources(assets.object(2)).at(1).originalFilename, "IMG_0001.MOV");

    const FetchResult<LibraryCollection> albums = library->fetchTopLevelUserCollections();
    ASSERT_EQ(albums.count(), 1);
    EXPECT_EQ(albums.object(0).localizedTitle, "Summer");
    EXPECT_EQ(library->fetchAssets(albums.object(0)).count(), 3);
}

} // namespace
} // namespace lv
