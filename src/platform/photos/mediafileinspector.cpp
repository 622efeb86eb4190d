/*
 * Gathers what an import needs to know of one media file: the kind comes from the name's suffix
 * alone, the size, duration and creation time from the file's headers. inspect() drives the rest,
 * with kindOf() deciding whether the file is taken at all and which readers run. A reader that
 * throws Error costs only the facts not yet filled in. The two time readers can also be called
 * alone and give an absent value when no time is found.
 */
#include "platform/photos/mediafileinspector.h"

#include "platform/core/error.h"
#include "platform/media/exifblock.h"
#include "platform/fs/syscalls.h"
#include "platform/media/mediaprobe.h"

#include <QFileInfo>
#include <QHash>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

namespace lv {

namespace {

struct Kind {
    AssetMediaType mediaType;
    const char* uniformTypeIdentifier;
};

// Only the part after the last dot counts, in any letter case: "IMG.1.JPG" is looked up as "jpg".
// A file without a suffix, or with one outside the table, is absent.
std::optional<Kind> kindOf(const QString& path)
{
    static const QHash<QString, Kind> kinds{
        {QStringLiteral("jpg"), {AssetMediaType::image, "public.jpeg"}},
        {QStringLiteral("jpeg"), {AssetMediaType::image, "public.jpeg"}},
        {QStringLiteral("png"), {AssetMediaType::image, "public.png"}},
        {QStringLiteral("heic"), {AssetMediaType::image, "public.heic"}},
        {QStringLiteral("heif"), {AssetMediaType::image, "public.heif"}},
        {QStringLiteral("tif"), {AssetMediaType::image, "public.tiff"}},
        {QStringLiteral("tiff"), {AssetMediaType::image, "public.tiff"}},
        {QStringLiteral("webp"), {AssetMediaType::image, "org.webmproject.webp"}},
        {QStringLiteral("mov"), {AssetMediaType::video, "com.apple.quicktime-movie"}},
        {QStringLiteral("mp4"), {AssetMediaType::video, "public.mpeg-4"}},
        {QStringLiteral("m4v"), {AssetMediaType::video, "com.apple.m4v-video"}},
    };
    const auto found = kinds.constFind(QFileInfo(path).suffix().toLower());
    if (found == kinds.constEnd())
        return std::nullopt;
    return *found;
}

// The creation time and the first video stream's size from the container's headers.
std::optional<Date> readMovie(const QString& path, MediaFileFacts* facts)
{
    AVFormatContext* context = nullptr;
    // On failure avformat_open_input() frees the context itself, so the early return has nothing
    // to close.
    if (avformat_open_input(&context, sys::encodedPath(path).constData(), nullptr, nullptr) < 0)
        return std::nullopt;
    std::optional<Date> created;
    if (const AVDictionaryEntry* entry = av_dict_get(context->metadata, "creation_time", nullptr, 0)) {
        const QDateTime time = QDateTime::fromString(QString::fromUtf8(entry->value), Qt::ISODateWithMs);
        if (time.isValid())
            created = Date::fromQDateTime(time);
    }
    // `facts` is null when only the time is wanted, which skips the loop. Otherwise the first
    // video stream wins, and a file without one keeps the size 0 x 0.
    for (unsigned i = 0; facts && i < context->nb_streams; ++i) {
        const AVCodecParameters* parameters = context->streams[i]->codecpar;
        if (parameters->codec_type == AVMEDIA_TYPE_VIDEO) {
            facts->pixelWidth = parameters->width;
            facts->pixelHeight = parameters->height;
            break;
        }
    }
    // Must stay after the last use of the dictionary entry and the streams, since the context owns
    // both.
    avformat_close_input(&context);
    return created;
}

} // namespace

std::optional<Date> MediaFileInspector::movieCreationTime(const QString& path)
{
    return readMovie(path, nullptr);
}

std::optional<Date> MediaFileInspector::photoCaptureTime(const QString& path)
{
    try {
        const std::optional<QString> text = ExifBlock::dateTimeOriginal(ExifBlock::readFromFile(path));
        if (!text)
            return std::nullopt;
        // The pattern must match the whole text, hence the trimming. "2024:05:01 09:30:00" names
        // no zone and so becomes local time; a zeroed date is invalid and counts as absent.
        const QDateTime time = QDateTime::fromString(text->trimmed(), QStringLiteral("yyyy:MM:dd HH:mm:ss"));
        if (!time.isValid())
            return std::nullopt;
        return Date::fromQDateTime(time);
    } catch (const Error&) {
        return std::nullopt;
    }
}

std::optional<MediaFileFacts> MediaFileInspector::inspect(const QString& path)
{
    const std::optional<Kind> kind = kindOf(path);
    if (!kind)
        return std::nullopt;
    MediaFileFacts facts;
    facts.mediaType = kind->mediaType;
    facts.uniformTypeIdentifier = QString::fromLatin1(kind->uniformTypeIdentifier);
    std::optional<Date> created;
    // Order matters here: when the first call of a branch throws, the second is skipped, and
    // `created` stays absent.
    try {
        if (kind->mediaType == AssetMediaType::image) {
            const QSize size = MediaProbe::imagePixelSize(path);
            facts.pixelWidth = size.width();
            facts.pixelHeight = size.height();
            created = photoCaptureTime(path);
        } else {
            facts.duration = MediaProbe::videoDuration(path);
            created = readMovie(path, &facts);
        }
    } catch (const Error&) {
        // An unreadable header leaves the size unknown; the file is still imported.
    }
    facts.creationDate = created.value_or(Date::fromQDateTime(QFileInfo(path).lastModified()));
    return facts;
}

} // namespace lv
