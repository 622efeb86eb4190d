/*
 * Stores a destination fingerprint as a JSON object, reads it back, and derives from it a stable
 * id and a hash. The two JSON directions share one set of key constants, so a key cannot differ
 * between them. The stable id depends on the confidence and uses only part of the fields, while
 * the hash takes in all of them.
 */
#include "model/destination/destinationfingerprint.h"

#include "model/coding/hexstring.h"
#include "platform/core/json.h"

#include <QCryptographicHash>

namespace lv {

namespace {
const QString kSchemaVersion = QStringLiteral("schemaVersion");
const QString kVolumeUUIDString = QStringLiteral("volumeUUIDString");
const QString kVolumeRootPath = QStringLiteral("volumeRootPath");
const QString kRelativePathFromVolumeRoot = QStringLiteral("relativePathFromVolumeRoot");
const QString kStandardizedPath = QStringLiteral("standardizedPath");
const QString kIdentityConfidence = QStringLiteral("identityConfidence");
} // namespace

QJsonValue DestinationFingerprint::toJson() const
{
    QJsonObject object;
    json::put(object, kSchemaVersion, schemaVersion);
    json::putOptional(object, kVolumeUUIDString, volumeUUIDString);
    json::putOptional(object, kVolumeRootPath, volumeRootPath);
    json::put(object, kRelativePathFromVolumeRoot, relativePathFromVolumeRoot);
    json::put(object, kStandardizedPath, standardizedPath);
    json::put(object, kIdentityConfidence, identityConfidence);
    return object;
}

DestinationFingerprint DestinationFingerprint::fromJson(const QJsonValue& value)
{
    const QJsonObject object = json::asObject(value);
    // The values fill the fields by position, so this order must follow the declaration; swapping
    // the two path strings would still compile.
    return {json::required<qint64>(object, kSchemaVersion),
            json::optional<QString>(object, kVolumeUUIDString),
            json::optional<QString>(object, kVolumeRootPath),
            json::required<QString>(object, kRelativePathFromVolumeRoot),
            json::required<QString>(object, kStandardizedPath),
            json::required<DestinationIdentityConfidence>(object, kIdentityConfidence)};
}

QString DestinationFingerprint::stableId() const
{
    // High confidence leaves out the volume root and the absolute path, so a volume mounted
    // elsewhere keeps its id. With UUID "U" and path "a/b" the hashed text is U, NUL, a/b; at low
    // confidence "/x/a" gives NUL, /x/a.
    const QString text = identityConfidence == DestinationIdentityConfidence::high
        ? volumeUUIDString.value_or(QString()) + QChar(0) + relativePathFromVolumeRoot
        : QChar(0) + standardizedPath;
    return hexString(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256));
}

size_t qHash(const DestinationFingerprint& fingerprint, size_t seed)
{
    // The leading digit keeps a missing text apart from an empty one: missing gives "0", empty
    // gives "1", and the text "0" gives "10".
    const auto optionalText
        = [](const std::optional<QString>& text) { return text ? QStringLiteral("1") + *text : QStringLiteral("0"); };
    return qHashMulti(seed, fingerprint.schemaVersion, optionalText(fingerprint.volumeUUIDString),
                      optionalText(fingerprint.volumeRootPath), fingerprint.relativePathFromVolumeRoot,
                      fingerprint.standardizedPath, fingerprint.identityConfidence);
}

} // namespace lv
