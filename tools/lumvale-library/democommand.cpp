/*
 * Builds a synthetic photo library whose content follows from each asset's index, with no random
 * choices. A handful of pictures and movies is first written to a scratch folder; asset records
 * that point at those files are then made and handed to the library writer in batches. The
 * returned ids are collected in index order and dealt out to folders, albums and a shared album.
 * The scratch folder has to last until the writer is done, because the records hold paths into it.
 */
#include "democommand.h"

#include "platform/core/date.h"
#include "platform/core/error.h"
#include "platform/media/exifblock.h"
#include "platform/media/heifwriter.h"
#include "platform/media/jpegwriter.h"
#include "platform/media/moviewriter.h"
#include "platform/media/newfile.h"
#include "platform/photos/librarywriter.h"

#include <QColorSpace>
#include <QDateTime>
#include <QElapsedTimer>
#include <QPainter>
#include <QRadialGradient>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTransform>

extern "C" {
#include <libavutil/log.h>
}

#include <optional>

namespace {

using namespace lv;

constexpr int kDefaultAssetCount = 200;
// Assets go to the writer in groups of this size; 2500 assets make batches of 1000, 1000 and 500.
constexpr int kBatchSize = 1000;
// Used twice: as the cycle of years in captureDate() and as the span of creation dates in
// makeAsset().
constexpr int kYears = 6;
// Above this many assets the shared source files are made small, since every
// asset gets its own copy of them in resources/.
constexpr int kLargeLibrary = 2000;

enum class DemoNames { camera, shared };

struct Source {
    QString path;
    QString name;
    QString uti;
    // The size as shown, after any turn; makeAsset() copies it into the asset's pixel width and
    // height.
    QSize size;
};

// The few files every asset of the demo library is copied from.
struct Sources {
    QList<Source> jpegs;
    QList<Source> heics; // empty when no HEVC encoder is at hand
    Source editedPhoto;
    Source adjustments;
    QList<Source> videos;
    Source editedVideo;
    Source pairedVideo;
};

// The hue has to lie in 0 to 359 for QColor::fromHsv(), so callers reduce it modulo 360, as the
// second colour stop does here.
QImage picture(QSize size, int hue)
{
    QImage image(size, QImage::Format_RGB888);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, size.height());
    sky.setColorAt(0, QColor::fromHsv(hue, 120, 250));
    sky.setColorAt(1, QColor::fromHsv((hue + 60) % 360, 200, 120));
    painter.fillRect(image.rect(), sky);
    QRadialGradient sun(size.width() * 0.7, size.height() * 0.3, size.height() * 0.2);
    sun.setColorAt(0, QColor(255, 240, 200));
    sun.setColorAt(1, Qt::transparent);
    painter.setBrush(sun);
    painter.setPen(Qt::NoPen);
    // The ellipse spans the whole picture, but the gradient stays transparent beyond its radius,
    // so only the sun shows. At 1024x768 that is a radius of 153.6 around (716.8, 230.4).
    painter.drawEllipse(image.rect());
    return image;
}

// The pixels to store so that Exif `orientation` (1, 3, 6 or 8) shows `upright`.
QImage storedFor(const QImage& upright, int orientation)
{
    // The clockwise turn a viewer applies for the orientation. The pixels are turned the other
    // way, so a 768x1024 picture with orientation 6 is stored as 1024x768.
    const int degrees = orientation == 3 ? 180 : orientation == 6 ? 90 : orientation == 8 ? 270 : 0;
    return degrees == 0 ? upright : upright.transformed(QTransform().rotate(-degrees));
}

QDateTime captureDate(int index)
{
    // The day stays within 1 to 28, so the date is valid in any month. Index 9 gives 10 October
    // 2022 at 18:15.
    return QDateTime(QDate(2019 + index % kYears, 1 + index % 12, 1 + index % 28), QTime(9 + index % 10, 15));
}

// `size` is the picture as shown; a turned orientation stores it turned.
Source writeJpeg(const QString& folder, int index, QSize size, const QString& name, int orientation = 1)
{
    const QString path = folder + QLatin1Char('/') + name;
    JpegWriter::Metadata metadata;
    metadata.iccProfile = QColorSpace(QColorSpace::SRgb).iccProfile();
    metadata.exif = ExifBlock::make(captureDate(index), orientation);
    writeNewFile(path, JpegWriter::encode(storedFor(picture(size, index * 47 % 360), orientation), 0.8, metadata));
    return {path, name, QStringLiteral("public.jpeg"), size};
}

Source writeHeic(const QString& folder, int index, QSize size, int orientation)
{
    const QString name = QStringLiteral("IMG_%1.HEIC").arg(2000 + index);
    const QString path = folder + QLatin1Char('/') + name;
    HeifWriter::Options options;
    options.iccProfile = QColorSpace(QColorSpace::DisplayP3).iccProfile();
    options.exif = ExifBlock::make(captureDate(index), orientation);
    // The container carries the orientation as well as the Exif block, and both must agree with
    // the way storedFor() turned the pixels.
    options.orientation = orientation;
    options.thumbnailSize = 160;
    HeifWriter::write(path, storedFor(picture(size, index * 83 % 360), orientation), options);
    return {path, name, QStringLiteral("public.heic"), size};
}

struct MovieKind {
    double seconds;
    QSize size;
    int rotationDegrees = 0;
    MovieWriter::Audio audio = MovieWriter::Audio::none;
};

// `kind.size` is the frame as stored; a rotation shows it turned.
Source writeMovie(const QString& folder, const QString& name, const MovieKind& kind, int index)
{
    const QString path = folder + QLatin1Char('/') + name;
    MovieWriter::Options options;
    options.size = kind.size;
    options.seconds = kind.seconds;
    options.rotationDegrees = kind.rotationDegrees;
    options.audio = kind.audio;
    options.creationTime = captureDate(index);
    MovieWriter::write(path, options);
    // A quarter turn swaps the sides: 320x192 stored with a rotation of 90 is shown as 192x320,
    // while 0 and 180 keep the size.
    const QSize shown = kind.rotationDegrees % 180 ? kind.size.transposed() : kind.size;
    return {path, name, QStringLiteral("com.apple.quicktime-movie"), shown};
}

// The returned entries hold paths into `folder`, so the folder must outlive their use. makeAsset()
// relies on the order of the lists and on the movie lengths set here.
Sources makeSources(const QString& folder, bool small)
{
    const QSize photo = small ? QSize(320, 240) : QSize(1024, 768);
    const QSize movie = small ? QSize(160, 96) : QSize(320, 192);
    Sources sources;
    // Cameras store turned pictures with an orientation rather than turn the pixels.
    constexpr int jpegOrientations[] = {1, 6, 1, 3};
    constexpr int heicOrientations[] = {1, 8, 6};
    // Odd entries are upright and even ones landscape. Entry 1 is shown as 768x1024 but stored as
    // 1024x768 with orientation 6; entry 3 keeps its upright shape and is stored upside down.
    for (int i = 0; i < 4; ++i)
        sources.jpegs.append(writeJpeg(folder, i, i % 2 ? photo.transposed() : photo,
                                       QStringLiteral("IMG_%1.JPG").arg(1000 + i), jpegOrientations[i]));
    // Without the encoder the list stays empty, and makeAsset() takes a JPEG wherever it would
    // have used a HEIC.
    if (HeifWriter::isAvailable()) {
        for (int i = 0; i < 3; ++i)
            sources.heics.append(writeHeic(folder, i, i == 0 ? photo : photo.transposed(), heicOrientations[i]));
    }
    // Index 9 only sets the colours and the date: the hue is 9 * 47 % 360 = 63, unlike the hues 0,
    // 47, 94 and 141 of the originals.
    sources.editedPhoto = writeJpeg(folder, 9, photo, QStringLiteral("FullSizeRender.jpg"));
    // The size can stay empty because an asset takes its dimensions from its main file, never from
    // the adjustments.
    sources.adjustments = {folder + QStringLiteral("/Adjustments.plist"), QStringLiteral("Adjustments.plist"),
                           QStringLiteral("com.apple.property-list"), {}};
    writeNewFile(sources.adjustments.path,
                 "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>adjustmentFormatIdentifier</key>"
                 "<string>com.lumvale.demo</string></dict></plist>\n");
    const auto aac = MovieWriter::Audio::aac;
    // The lengths of 2 and 1 seconds are repeated in makeAsset(), so a change here needs the same
    // change there.
    sources.videos.append(writeMovie(folder, QStringLiteral("IMG_3000.MOV"), {2, movie, 0, aac}, 0));
    // A phone held upright: landscape frames turned by the display matrix.
    sources.videos.append(writeMovie(folder, QStringLiteral("IMG_3001.MOV"), {1, movie, 90, aac}, 1));
    sources.editedVideo = writeMovie(folder, QStringLiteral("FullSizeRender.mov"), {1.5, movie, 0, aac}, 2);
    sources.pairedVideo = writeMovie(folder, QStringLiteral("IMG_4000.MOV"), {1.5, movie}, 3);
    return sources;
}

NewResource resource(AssetResourceType type, const Source& source, ResourceAvailability availability,
                     const std::optional<QString>& stem)
{
    // The stem replaces the name up to the last dot and the extension stays: IMG_1003.JPG with the
    // stem IMG_0008 becomes IMG_0008.JPG. Without a stem the source's own name is kept.
    const QString name = stem ? *stem + source.name.mid(source.name.lastIndexOf(u'.')) : source.name;
    return {type, source.path, name, source.uti, availability};
}

// A camera's numbering: each asset its own name, wrapping after 9999, and now
// and then a name taken twice in a month (a second camera, a reset counter).
QString cameraStem(int index)
{
    // Index 24 is numbered as 23, so both become IMG_0024. After the wrap, index 10000 becomes
    // IMG_0002.
    const int numbered = index % 25 == 24 ? index - 1 : index;
    return QStringLiteral("IMG_%1").arg(1 + numbered % 9999, 4, 10, QLatin1Char('0'));
}

// The asset at `index`: a mix of kinds, dates across several years, some
// favourites, some kept only in the cloud, some from a shared album. Camera
// names give the originals and paired videos names of their own; shared names
// keep the few source files' names, so that most names repeat many times.
NewAsset makeAsset(const Sources& sources, int index, int count, DemoNames names)
{
    const std::optional<QString> stem = names == DemoNames::camera ? std::optional(cameraStem(index)) : std::nullopt;
    NewAsset asset;
    // Years of 365 days, as a double so that multiplying by the index below cannot overflow an
    // integer.
    const double span = kYears * 365.0 * 86400.0;
    const QDateTime start(QDate(2019, 1, 1), QTime(8, 0), Qt::UTC);
    // Dates rise evenly with the index: 100 of 200 is half the span, 1095 days, and gives 31
    // December 2021 at 08:00 UTC. The max() keeps a count of zero from dividing by zero.
    asset.creationDate = Date::fromQDateTime(start.addSecs(qint64(span * index / std::max(count, 1))));
    asset.isFavorite = index % 7 == 0;
    asset.sourceType = index % 17 == 3 ? AssetSourceType::sharedAlbum : AssetSourceType::user;
    const ResourceAvailability availability = index % 13 == 5 ? ResourceAvailability::cloud : ResourceAvailability::local;
    // The last digit picks the kind: 0 is a video, 1 a live photo, 2 an edited photo, 3 and 4 a
    // plain HEIC, and the rest plain JPEGs.
    const int kind = index % 10;
    const Source* main = nullptr;
    if (kind == 0) {
        // The index is a multiple of ten here, so it is divided by ten first to alternate: 0 takes
        // the first video, 10 the second, 20 the first again.
        main = &sources.videos[index / 10 % sources.videos.size()];
        asset.mediaType = AssetMediaType::video;
        // `main` points into the list, so its address tells which movie was taken and thus how
        // long it is.
        asset.duration = main == &sources.videos[0] ? 2 : 1;
        asset.resources.append(resource(AssetResourceType::video, *main, availability, stem));
        // Multiples of 20 always have the first video, which is stored unturned at the same size
        // as the edited movie. Only the duration has to change, from 2 to 1.5 seconds.
        if (index % 20 == 0) {
            asset.resources.append(
                resource(AssetResourceType::fullSizeVideo, sources.editedVideo, availability, std::nullopt));
            asset.duration = 1.5;
        }
    } else {
        const bool heic = !sources.heics.isEmpty() && (kind == 1 || kind == 3 || kind == 4);
        main = heic ? &sources.heics[index % sources.heics.size()] : &sources.jpegs[index % sources.jpegs.size()];
        asset.mediaType = AssetMediaType::image;
        asset.resources.append(resource(AssetResourceType::photo, *main, availability, stem));
        if (kind == 1) {
            asset.mediaSubtypes |= AssetMediaSubtype::photoLive;
            asset.resources.append(resource(AssetResourceType::pairedVideo, sources.pairedVideo, availability, stem));
        }
        // These indexes are even, so they take JPEG 0 or 2, both landscape like the edited
        // picture; the dimensions taken from the original therefore fit the edit too.
        if (kind == 2) {
            asset.resources.append(
                resource(AssetResourceType::fullSizePhoto, sources.editedPhoto, availability, std::nullopt));
            asset.resources.append(
                resource(AssetResourceType::adjustmentData, sources.adjustments, availability, std::nullopt));
        }
    }
    asset.uniformTypeIdentifier = main->uti;
    asset.pixelWidth = main->size.width();
    asset.pixelHeight = main->size.height();
    return asset;
}

QStringList every(const QStringList& ids, int step, int offset)
{
    QStringList picked;
    // every(ids, 11, 1) picks positions 1, 12, 23 and so on; an offset past the end picks nothing.
    for (qsizetype i = offset; i < ids.size(); i += step)
        picked.append(ids[i]);
    return picked;
}

// `ids` and `assets` run in parallel: the id at a position must belong to the asset at the same
// position, or the shared album gets the wrong pictures.
void makeCollections(LibraryWriter& writer, const QStringList& ids, const QList<NewAsset>& assets)
{
    const QString trips = writer.createFolder(QStringLiteral("Trips"));
    const QString europe = writer.createFolder(QStringLiteral("Europe"), trips);
    writer.addToAlbum(writer.createAlbum(QStringLiteral("Alps"), europe), every(ids, 11, 1));
    writer.addToAlbum(writer.createAlbum(QStringLiteral("Lisbon"), europe), every(ids, 13, 2));
    writer.addToAlbum(writer.createAlbum(QStringLiteral("Road Trip"), trips), every(ids, 19, 4));
    writer.addToAlbum(writer.createAlbum(QStringLiteral("Family")), every(ids, 5, 0));
    writer.createAlbum(QStringLiteral("Empty Album"));
    QStringList shared;
    for (qsizetype i = 0; i < ids.size(); ++i) {
        if (assets[i].sourceType == AssetSourceType::sharedAlbum)
            shared.append(ids[i]);
    }
    writer.addToAlbum(writer.createSharedAlbum(QStringLiteral("Shared with Friends")), shared);
}

// Takes the option out of `arguments` and returns its number, the default when the option is
// absent, or nothing when the number is missing, malformed or below 1.
std::optional<int> parseCount(QStringList& arguments)
{
    const qsizetype at = arguments.indexOf(QStringLiteral("--assets"));
    if (at < 0)
        return kDefaultAssetCount;
    bool ok = false;
    const int count = at + 1 < arguments.size() ? arguments[at + 1].toInt(&ok) : 0;
    // When the option is the last word there is no value after it, so only that one word is
    // removed.
    arguments.remove(at, std::min<qsizetype>(2, arguments.size() - at));
    return ok && count > 0 ? std::optional<int>(count) : std::nullopt;
}

DemoNames parseNames(QStringList& arguments)
{
    return arguments.removeAll(QStringLiteral("--shared-names")) > 0 ? DemoNames::shared : DemoNames::camera;
}

int generate(const QString& folder, int count, DemoNames names)
{
    QElapsedTimer timer;
    timer.start();
    // QTemporaryDir deletes the folder when this function returns or throws, which is after the
    // last batch has been added.
    QTemporaryDir scratch;
    if (!scratch.isValid())
        throw Error::posix(EIO, QStringLiteral("No scratch folder for the demo sources."));
    av_log_set_level(AV_LOG_ERROR);
    // The sources are made before the library, so a failure to write them leaves no library
    // behind.
    const Sources sources = makeSources(scratch.path(), count > kLargeLibrary);
    LibraryWriter writer = LibraryWriter::create(folder);
    QList<NewAsset> all;
    QStringList ids;
    for (int from = 0; from < count; from += kBatchSize) {
        QList<NewAsset> batch;
        for (int i = from; i < std::min(count, from + kBatchSize); ++i)
            batch.append(makeAsset(sources, i, count, names));
        // Both lists grow by the same batch in the same order, which keeps them in step for
        // makeCollections().
        ids += writer.addAssets(batch);
        all += batch;
    }
    makeCollections(writer, ids, all);
    QTextStream(stdout) << "Created a demo library of " << count << " assets in " << folder << " ("
                        << timer.elapsed() / 1000.0 << " s)\n";
    return 0;
}

} // namespace

int runDemoCommand(const QStringList& arguments)
{
    QStringList rest = arguments;
    // Both parsers remove what they recognise, so the options may stand anywhere and exactly the
    // library path should remain.
    const std::optional<int> count = parseCount(rest);
    const DemoNames names = parseNames(rest);
    if (!count || rest.size() != 1) {
        QTextStream(stderr) << "usage: lumvale-library demo <library> [--assets N] [--shared-names]\n";
        return 2;
    }
    // main() calls this outside its own try block, so library errors have to be turned into a
    // message and a status here.
    try {
        return generate(rest.first(), *count, names);
    } catch (const lv::Error& error) {
        QTextStream(stderr) << "lumvale-library: " << error.description()
                            << (error.path() ? QStringLiteral(" (%1)").arg(*error.path()) : QString()) << " ["
                            << error.domain() << ' ' << error.code() << "]\n";
        return 1;
    }
}
