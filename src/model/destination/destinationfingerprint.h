#pragma once

#include "model/destination/destinationidentityconfidence.h"

#include <QHashFunctions>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace lv {

// Where a destination folder lies: its volume and its path inside the volume.
struct DestinationFingerprint {
    qint64 schemaVersion = 1;
    std::optional<QString> volumeUUIDString;
    std::optional<QString> volumeRootPath;
    QString relativePathFromVolumeRoot;
    QString standardizedPath;
    DestinationIdentityConfidence identityConfidence = DestinationIdentityConfidence::low;

    // 64 lowercase hexadecimal digits: SHA-256 of the volume UUID and the path inside the
    // volume (high confidence) or of the absolute path (low), parts separated by one NUL.
    QString stableId() const;

    QJsonValue toJson() const;
    static DestinationFingerprint fromJson(const QJsonValue& value);

    friend bool operator==(const DestinationFingerprint&, const DestinationFingerprint&) = default;
};

size_t qHash(const DestinationFingerprint& fingerprint, size_t seed = 0);

} // namespace lv
