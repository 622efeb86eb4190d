#pragma once

#include <QByteArrayView>
#include <QString>

namespace lv {

// What a file really holds, judged from its first bytes rather than its name,
// so a renamed file is read as what it is.
enum class MediaFormat { unknown, jpeg, png, tiff, webp, heif, isoMovie };

MediaFormat mediaFormatOfHeader(QByteArrayView header);

class MediaFile;

// Reads the file's header. Throws MediaError: unreadable (POSIX underneath) or
// corrupt for an empty file.
MediaFormat detectMediaFormat(const MediaFile& file);

bool isStillImageFormat(MediaFormat format);

} // namespace lv
