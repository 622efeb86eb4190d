/*
 * Builds inputs for the backup matching rules from short specs in which a test names just the
 * fields it cares about. An AssetSpec becomes a descriptor in descriptorOf, and fingerprintOf
 * joins that descriptor with the spec's resources. A FileSpec goes through the scanner's own
 * scannedFile, after which its date and size are set again from the spec. The functions are inline
 * so that several test sources can include them.
 */
#pragma once

#include "import/backupscanner.h"

#include <QString>

#include <optional>

namespace lv::test {

// Synthetic library assets and backup files for the matching rules.
struct ResourceSpec {
    AssetResourceType type;
    QString name;
    std::optional<qint64> size = std::nullopt;
};

struct AssetSpec {
    QString id;
    double created = 0;
    bool adjusted = false;
    QList<ResourceSpec> resources;
    AssetMediaType mediaType = AssetMediaType::image;
    qint64 width = 0;
    qint64 height = 0;
    double duration = 0;
};

inline AssetDescriptor descriptorOf(const AssetSpec& spec)
{
    AssetDescriptor asset;
    asset.id = spec.id;
    asset.creationDate = Date(spec.created);
    asset.mediaType = spec.mediaType;
    asset.pixelWidth = spec.width;
    asset.pixelHeight = spec.height;
    asset.duration = spec.duration;
    asset.hasAdjustments = spec.adjusted;
    return asset;
}

inline BackupScanner::AssetFingerprint fingerprintOf(const AssetSpec& spec)
{
    QList<ResourceDescriptor> resources;
    for (const ResourceSpec& resource : spec.resources)
        resources.append({resource.type, resource.name, resource.size, std::nullopt});
    return BackupScanner::AssetFingerprint::of(descriptorOf(spec), resources);
}

struct FileSpec {
    // "name" or "videos/name".
    QString path;
    // Zero is a real date here; only nullopt leaves the file without one.
    std::optional<double> modified = 0;
    std::optional<qint64> size = std::nullopt;
    // The folder the file lies in; the real file, when a probe must read it.
    QString folder = QStringLiteral("/backup/2024/03");
    // Of the file's volume, in whole seconds.
    int dateResolution = 0;
};

inline BackupScanner::ScannedFile scannedOf(const FileSpec& spec)
{
    const bool inVideos = spec.path.startsWith(QStringLiteral("videos/"));
    BackupDirectoryReading::ResourceValues values;
    values.isRegularFile = true;
    if (spec.modified)
        values.contentModificationDate = Date(*spec.modified);
    // An absent size goes in as 0 and is turned back into nullopt below.
    values.fileSize = spec.size.value_or(0);
    values.dateResolutionSeconds = spec.dateResolution;
    // The path "videos/a.mov" becomes "/backup/2024/03/videos/a.mov" with subfolder "videos". Year
    // 2024 and month 3 stay fixed even when a test sets another folder.
    BackupScanner::ScannedFile file = BackupScanner::scannedFile(
        spec.folder + u'/' + spec.path, 2024, 3, inVideos ? std::optional(QStringLiteral("videos")) : std::nullopt,
        values);
    // Set again so that unknown stays distinct from zero: a size of nullopt ends as nullopt, a
    // size of 0 as 0.
    file.modificationDate = spec.modified ? std::optional(Date(*spec.modified)) : std::nullopt;
    file.fileSize = spec.size ? std::optional(quint64(*spec.size)) : std::nullopt;
    return file;
}

} // namespace lv::test
