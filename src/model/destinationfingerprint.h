/*
 * Describes a destination folder as a plain value that can be compared, hashed and converted to
 * and from JSON.
 */
#pragma once

#include "model/destinationidentityconfidence.h"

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

    QJsonValue toJson() const;
    static DestinationFingerprint fromJson(const QJsonValue& value);

    // Compares all six fields, so fingerprints of one folder that differ only in confidence or
    // schema version are unequal.
    friend bool operator==(const DestinationFingerprint&, const DestinationFingerprint&) = default;
};

// Equal fingerprints must give equal hashes for the same seed.
size_t qHash(const DestinationFingerprint& fingerprint, size_t seed = 0);

} // namespace lv
