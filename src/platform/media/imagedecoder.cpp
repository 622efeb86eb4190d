#include "platform/media/imagedecoder.h"

#include "platform/media/heiffile.h"
#include "platform/media/mediaformat.h"
#include "platform/media/qtimagedecoder.h"
#include "platform/media/videoframedecoder.h"

namespace lv {

QImage ImageDecoder::decode(const QString& path, const ImageTarget& target)
{
    const MediaFormat format = detectMediaFormat(path);
    switch (format) {
    case MediaFormat::heif:
        return HeifFile(path).decode(target);
    case MediaFormat::isoMovie:
        return VideoFrameDecoder::posterFrame(path, target);
    default:
        return QtImageDecoder::decode(path, format, target);
    }
}

} // namespace lv
