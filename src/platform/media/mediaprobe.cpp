#include "platform/media/mediaprobe.h"

#include "platform/media/avinput.h"
#include "platform/media/heiffile.h"
#include "platform/media/mediaformat.h"
#include "platform/media/qtimagedecoder.h"

namespace lv {

QSize MediaProbe::imagePixelSize(const QString& path)
{
    const MediaFormat format = detectMediaFormat(path);
    if (format == MediaFormat::heif)
        return HeifFile(path).storedSize();
    return QtImageDecoder::storedSize(path, format);
}

double MediaProbe::videoDuration(const QString& path)
{
    return AvInput(path).durationSeconds();
}

} // namespace lv
