/*
 * Opens the path as a MediaFile and passes it to the reader for its content. HEIF goes to HeifFile
 * and other formats to QtImageDecoder, which rejects movies and unknown data as unsupported.
 */
#include "platform/media/mediaprobe.h"

#include "platform/media/avinput.h"
#include "platform/media/heiffile.h"
#include "platform/media/mediafile.h"
#include "platform/media/mediaformat.h"
#include "platform/media/qtimagedecoder.h"

namespace lv {

QSize MediaProbe::imagePixelSize(const QString& path)
{
    const MediaFile file = MediaFile::open(path);
    const MediaFormat format = detectMediaFormat(file);
    if (format == MediaFormat::heif)
        return HeifFile(file).storedSize();
    return QtImageDecoder::storedSize(file, format);
}

double MediaProbe::videoDuration(const QString& path)
{
    const MediaFile file = MediaFile::open(path);
    return AvInput(file).durationSeconds();
}

} // namespace lv
