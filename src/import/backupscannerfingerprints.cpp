#include "import/backupscanner.h"

#include "model/originalcompanionnames.h"
#include "model/photolibraryquery.h"
#include "photolibrary/photolibraryservice.h"
#include "platform/async/cancellation.h"

namespace lv {

namespace {

enum class ResourceList { none, original, edited, pairedVideo, editedPairedVideo };

ResourceList listFor(AssetResourceType type, AssetMediaType mediaType)
{
    const bool image = mediaType == AssetMediaType::image;
    const bool video = mediaType == AssetMediaType::video;
    switch (type) {
    case AssetResourceType::photo:
        return video ? ResourceList::none : ResourceList::original;
    case AssetResourceType::alternatePhoto:
        return image ? ResourceList::original : ResourceList::none;
    case AssetResourceType::video:
        return image ? ResourceList::none : ResourceList::original;
    case AssetResourceType::fullSizePhoto:
        return video ? ResourceList::none : ResourceList::edited;
    case AssetResourceType::fullSizeVideo:
        return image ? ResourceList::none : ResourceList::edited;
    case AssetResourceType::pairedVideo:
        return ResourceList::pairedVideo;
    case AssetResourceType::fullSizePairedVideo:
        return ResourceList::editedPairedVideo;
    default:
        return ResourceList::none;
    }
}

} // namespace

BackupScanner::AssetFingerprint BackupScanner::AssetFingerprint::of(const AssetDescriptor& asset,
                                                                    PhotoLibraryService& library)
{
    return of(asset, library.resources(asset.id));
}

BackupScanner::AssetFingerprint BackupScanner::AssetFingerprint::of(const AssetDescriptor& asset,
                                                                    const QList<ResourceDescriptor>& resources)
{
    AssetFingerprint fingerprint;
    fingerprint.localIdentifier = asset.id;
    fingerprint.mediaType = asset.mediaType;
    fingerprint.creationDate = asset.creationDate;
    fingerprint.pixelWidth = asset.pixelWidth;
    fingerprint.pixelHeight = asset.pixelHeight;
    fingerprint.duration = asset.duration;
    fingerprint.hasAdjustments = asset.hasAdjustments;
    for (const ResourceDescriptor& resource : resources) {
        const ResourceFingerprint entry{resource.originalFilename, resource.fileSize};
        switch (listFor(resource.type, asset.mediaType)) {
        case ResourceList::original:
            fingerprint.originalResources.append(entry);
            break;
        case ResourceList::edited:
            fingerprint.editedResources.append(entry);
            break;
        case ResourceList::pairedVideo:
            fingerprint.pairedVideoResources.append(entry);
            break;
        case ResourceList::editedPairedVideo:
            fingerprint.editedPairedVideoResources.append(entry);
            break;
        case ResourceList::none:
            break;
        }
    }
    fingerprint.isLivePhoto
        = !fingerprint.pairedVideoResources.isEmpty() || !fingerprint.editedPairedVideoResources.isEmpty();
    NamesAndStems originals = lowercasedNamesAndStems(fingerprint.originalResources);
    fingerprint.originalResourceFilenamesLowercased = std::move(originals.names);
    fingerprint.originalResourceStemsLowercased = std::move(originals.stems);
    NamesAndStems paired = lowercasedNamesAndStems(fingerprint.pairedVideoResources);
    fingerprint.pairedVideoResourceFilenamesLowercased = std::move(paired.names);
    fingerprint.pairedVideoResourceStemsLowercased = std::move(paired.stems);
    return fingerprint;
}

QList<BackupScanner::AssetFingerprint> BackupScanner::FingerprintCache::fingerprints(
    const QList<AssetDescriptor>& assets, PhotoLibraryService& library)
{
    QList<AssetDescriptor> missing;
    QSet<QString> seen;
    for (const AssetDescriptor& asset : assets) {
        if (!byAssetId.contains(asset.id) && !seen.contains(asset.id)) {
            seen.insert(asset.id);
            missing.append(asset);
        }
    }
    for (AssetFingerprint& fingerprint : BackupScanner::fingerprints(missing, library))
        byAssetId.insert(fingerprint.localIdentifier, std::move(fingerprint));
    QList<AssetFingerprint> result;
    result.reserve(assets.size());
    for (const AssetDescriptor& asset : assets) {
        const auto found = byAssetId.constFind(asset.id);
        if (found != byAssetId.cend())
            result.append(*found);
    }
    return result;
}

QList<BackupScanner::AssetFingerprint> BackupScanner::fingerprints(const QList<AssetDescriptor>& assets,
                                                                  PhotoLibraryService& library)
{
    QList<AssetFingerprint> result;
    result.reserve(assets.size());
    for (const AssetDescriptor& asset : assets)
        result.append(AssetFingerprint::of(asset, library));
    return result;
}

BackupScanner::NamesAndStems BackupScanner::lowercasedNamesAndStems(const QList<ResourceFingerprint>& resources)
{
    NamesAndStems result;
    for (const ResourceFingerprint& resource : resources) {
        const QString name = resource.filename.toLower();
        result.stems.insert(deletingPathExtension(name));
        result.names.insert(name);
    }
    return result;
}

Task<QList<AssetDescriptor>> BackupScanner::loadAssets(PhotoFetchScope scope, PhotoLibraryService& library)
{
    const PhotoLibraryService::AssetBatches batches = library.assetBatches(PhotoLibraryQuery{scope, std::nullopt}, 200);
    QList<AssetDescriptor> assets;
    while (true) {
        auto next = batches.next();
        std::optional<QList<AssetDescriptor>> batch = co_await std::move(next);
        if (!batch)
            break;
        assets.append(std::move(*batch));
    }
    co_await checkCancellation();
    co_return assets;
}

} // namespace lv
