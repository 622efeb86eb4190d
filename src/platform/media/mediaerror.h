#pragma once

#include "platform/core/error.h"

namespace lv {

// Failures of decoding, encoding, probing and remuxing media files. Where the
// cause is I/O the POSIX error is the underlying error.
class MediaError : public ErrorBase<MediaError> {
public:
    enum Code : qint64 {
        unreadable = 1,        // the file cannot be opened or read
        unsupportedFormat = 2, // not a format this layer handles
        corrupt = 3,           // the format is known but the data is damaged
        tooLarge = 4,          // declared dimensions or sizes exceed the limits
        encodingFailed = 5,
        remuxFailed = 6,
        unwritable = 7,        // the destination cannot be created or written
        noVideoStream = 8,
    };

    MediaError(Code code, QString description, std::optional<QString> path = std::nullopt,
               std::shared_ptr<const Error> underlying = nullptr);

    // An I/O failure: `errnoValue` becomes the POSIX error underneath.
    static MediaError io(Code code, int errnoValue, const QString& description, const QString& path);
};

} // namespace lv
