/*
 * Describes a folder by its volume and its path within that volume. The path is resolved first,
 * then the volume is looked up and its mount root is cut from the front of the path. A failure
 * that arrives as an Error is logged and gives an absent result.
 */
#include "destination/destinationfingerprintreader.h"

#include "platform/core/error.h"
#include "platform/core/errorsignature.h"
#include "platform/core/logger.h"
#include "platform/fs/syscalls.h"
#include "platform/system/volumeinfo.h"

#include <QDir>

namespace lv {

namespace {

const Logger& logger()
{
    static const Logger instance(QStringLiteral("DestinationFingerprint"));
    return instance;
}

// The folder's path inside its volume: a plain text prefix test, as the ids were always made.
QString relativePath(const QString& standardized, const QString& root)
{
    QString relative = standardized;
    // With root "/mnt/x", "/mnt/x/a" becomes "/a" and "/mnt/x" itself becomes "/" through the
    // prepend below. With an empty root or "/" the whole path is kept.
    if (!root.isEmpty() && root != u"/" && standardized.startsWith(root))
        relative = standardized.mid(root.size());
    if (!relative.startsWith(u'/'))
        relative.prepend(u'/');
    return relative;
}

} // namespace

DestinationFingerprintReader::DestinationFingerprintReader(std::shared_ptr<const VolumeInfo> volumes)
    : m_volumes(std::move(volumes))
{
}

std::optional<DestinationFingerprint> DestinationFingerprintReader::read(const QString& path) const
{
    // Declared outside the try so that the log line in the catch can name it.
    QString resolved = path;
    try {
        if (const int error = sys::canonicalPath(path, resolved))
            throw Error::posix(error, {}, path);
        // Looked up by the resolved path, so a folder reached through a link is described by the
        // volume it really lies on.
        const VolumeInfo::Volume volume = m_volumes->volumeOf(resolved);
        const QString root = volume.mountRoot.isEmpty() ? QString() : QDir::cleanPath(volume.mountRoot);
        const QString standardized = QDir::cleanPath(resolved);
        // The volume's UUID alone decides the confidence: without one the fingerprint has only
        // paths to go by and is marked low. An unknown mount root is stored as absent, not as an
        // empty string.
        return DestinationFingerprint{1,
                                      volume.uuid,
                                      root.isEmpty() ? std::nullopt : std::optional(root),
                                      relativePath(standardized, root),
                                      standardized,
                                      volume.uuid ? DestinationIdentityConfidence::high
                                                  : DestinationIdentityConfidence::low};
    } catch (const Error& error) {
        logger().error("Failed to read URLResourceValues for %{private,mask.hash}s: %{private,mask.hash}s [%{public}s]",
                       resolved, error.description(), errorSignature(error));
        return std::nullopt;
    }
}

std::optional<QString> DestinationFingerprintReader::make(const QString&) const
{
    return std::nullopt;
}

} // namespace lv
