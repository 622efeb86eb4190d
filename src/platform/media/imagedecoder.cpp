/*
 * Detects a file's format on each call and forwards to the matching decoder: HeifFile for HEIF, a
 * poster frame for movies, and Qt's decoder for whatever else detection reports.
 */
#include "platform/media/imagedecoder.h"

#include "platform/media/heiffile.h"
#include "platform/media/mediafile.h"
#include "platform/media/mediaformat.h"
#include "platform/media/qtimagedecoder.h"
#include "platform/media/videoframedecoder.h"

namespace lv {

QImage ImageDecoder::decode(const MediaFile& file, const ImageTarget& target)
{
    const MediaFormat format = detectMediaFormat(file);
    switch (format) {
    case MediaFormat::heif:
        return HeifFile(file).decode(target);
    case MediaFormat::isoMovie:
        return VideoFrameDecoder::posterFrame(file, target);
    default:
        return QtImageDecoder::decode(file, format, target);
    }
}

QImage ImageDecoder::decode(const QString& path, const ImageTarget& target)
{
    return decode(MediaFile::open(path), target);
}

// The HEIF file is opened only when the format is HEIF; for other formats the first test already
// answers true.
bool ImageDecoder::hasCheapPreview(const MediaFile& file)
{
    return detectMediaFormat(file) != MediaFormat::heif || HeifFile(file).hasThumbnail();
}

qint64 ImageDecoder::decodedPixels(const MediaFile& file, const ImageTarget& target)
{
    return detectMediaFormat(file) == MediaFormat::heif ? HeifFile(file).decodedPixels(target) : 0;
}

} // namespace lv
