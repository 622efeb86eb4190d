#pragma once

#include "platform/core/date.h"
#include "platform/photos/assetmediatype.h"

#include <QString>

#include <optional>

namespace lv {

// What an import needs to know of a media file.
struct MediaFileFacts {
    AssetMediaType mediaType = AssetMediaType::unknown;
    QString uniformTypeIdentifier;
    // From EXIF DateTimeOriginal (local time) or the movie's creation time, else the modification time.
    Date creationDate;
    qint64 pixelWidth = 0;
    qint64 pixelHeight = 0;
    double duration = 0;
};

class MediaFileInspector {
public:
    // Absent for a file that is neither a photo nor a video by its name.
    static std::optional<MediaFileFacts> inspect(const QString& path);
    // The movie's "creation_time" metadata, when it has one.
    static std::optional<Date> movieCreationTime(const QString& path);
    // EXIF DateTimeOriginal, read as local time.
    static std::optional<Date> photoCaptureTime(const QString& path);
};

} // namespace lv
