/*
 * Loads assets from the photo library and condenses each into a fingerprint: its dates, dimensions
 * and resource names and sizes, sorted by the role a backup file can play. loadAssets gathers the
 * descriptors batch by batch, and a FingerprintCache then lists each asset's resources once and
 * keeps the result by identifier. The sliced variant yields to the event loop between groups of
 * assets so that a long list does not block it. The matching rules read the fingerprints and need
 * no further library calls.
 */
#include "import/backupscanner.h"

#include "model/library/photolibraryquery.h"
#include "model/records/originalcompanionnames.h"
#include "photolibrary/photolibraryservice.h"
#include "platform/async/cancellation.h"
#include "platform/async/yieldtoeventloop.h"

namespace lv {

namespace {

// Assets fingerprinted in one turn of the main loop; each lists its resources.
constexpr qsizetype kFingerprintSlice = 64;

// The fingerprint list that a resource goes into; none leaves the resource out altogether.
enum class ResourceList { none, original, edited, pairedVideo, editedPairedVideo };

// The media type rules out resources of the wrong kind: a photo resource of a video asset is left
// out, while that of an image is an original. An asset that is neither image nor video may have
// both photo and video originals, but no alternate photo.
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

// Asks the library for the resources on every call; go through the cache when the same asset can
// come up again.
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
    // Worked out from the resources and not from the descriptor, so it has to follow the loop.
    // Either paired list is enough.
    fingerprint.isLivePhoto
        = !fingerprint.pairedVideoResources.isEmpty() || !fingerprint.editedPairedVideoResources.isEmpty();
    // Lowered sets are made for originals and paired videos, the two kinds looked up by name.
    // Edits are compared by extension and size, so they have none.
    NamesAndStems originals = lowercasedNamesAndStems(fingerprint.originalResources);
    fingerprint.originalResourceFilenamesLowercased = std::move(originals.names);
    fingerprint.originalResourceStemsLowercased = std::move(originals.stems);
    NamesAndStems paired = lowercasedNamesAndStems(fingerprint.pairedVideoResources);
    fingerprint.pairedVideoResourceFilenamesLowercased = std::move(paired.names);
    fingerprint.pairedVideoResourceStemsLowercased = std::move(paired.stems);
    return fingerprint;
}

// The reference points into the hash and can be invalidated by the next insertion, so copy it
// before asking for another asset. An entry is not refreshed here: a cached asset keeps its first
// fingerprint even if the descriptor passed later differs.
const BackupScanner::AssetFingerprint& BackupScanner::FingerprintCache::fingerprint(const AssetDescriptor& asset,
                                                                                  PhotoLibraryService& library)
{
    auto found = byAssetId.find(asset.id);
    if (found == byAssetId.end())
        found = byAssetId.insert(asset.id, AssetFingerprint::of(asset, library));
    return *found;
}

// Runs through without yielding. The result has one entry per asset in the same order, repeated
// assets included.
QList<BackupScanner::AssetFingerprint> BackupScanner::FingerprintCache::fingerprints(
    const QList<AssetDescriptor>& assets, PhotoLibraryService& library)
{
    QList<AssetFingerprint> result;
    result.reserve(assets.size());
    for (const AssetDescriptor& asset : assets)
        result.append(fingerprint(asset, library));
    return result;
}

// The list is taken by value because it must survive the suspensions. Other code can use the cache
// during a yield, which is harmless as each fingerprint is copied into the result before the next
// one.
Task<QList<BackupScanner::AssetFingerprint>> BackupScanner::FingerprintCache::fingerprintsInSlices(
    QList<AssetDescriptor> assets, PhotoLibraryService& library)
{
    QList<AssetFingerprint> result;
    result.reserve(assets.size());
    for (const AssetDescriptor& asset : assets) {
        // Without the first test the loop would yield before doing any work, as 0 is a multiple of
        // the slice. With 130 assets it yields twice, before the 65th and the 129th.
        if (!result.isEmpty() && result.size() % kFingerprintSlice == 0) {
            co_await yieldToEventLoop();
            co_await checkCancellation();
        }
        result.append(fingerprint(asset, library));
    }
    co_return result;
}

// Names are lowered before the stem is cut, so IMG_1.HEIC and img_1.heic share one name and one
// stem. Being sets, the two need not have equal sizes.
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
        // An empty optional ends the sequence. A batch that is merely an empty list does not; it
        // adds nothing and the loop goes on.
        std::optional<QList<AssetDescriptor>> batch = co_await std::move(next);
        if (!batch)
            break;
        assets.append(std::move(*batch));
    }
    // A cancelled task throws here, so that a list which may have been cut short is not returned
    // as the whole scope.
    co_await checkCancellation();
    co_return assets;
}

} // namespace lv
