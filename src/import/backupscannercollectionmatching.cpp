/*
 * Works out which scanned collection folders belong to which album, shared album or the favorites
 * by matching their files against the target's assets. The planner first proposes candidates from
 * the scanned folders, the collection tree and the stored placements. Each distinct target is then
 * loaded once, the candidate's files go through matchFiles, and the filtered matches become scores
 * from which the planner makes the plan. List-heavy steps run as detached tasks. The caller's
 * isCurrent is asked between steps, and a false answer ends the run with CancellationError.
 */
#include "import/backupscanner.h"

#include "import/collectionbackupplanner.h"
#include "platform/async/cancellation.h"
#include "platform/async/detached.h"
#include "platform/async/freeonpool.h"
#include "platform/core/logger.h"
#include "records/exportplacementresolver.h"

namespace lv {

namespace {

using Target = CollectionBackupPlanner::Target;

// Both members describe the same assets: a fingerprint is found by the name rules, and its
// localIdentifier must then be in the index for the match to be accepted.
struct TargetAssets {
    QList<BackupScanner::AssetFingerprint> fingerprints;
    BackupScanner::AssetIndex index;
};

// Favorites leaves the switch by break and shares the final return, so there is a return on every
// path. Favorites is also the one kind that needs no collectionId.
PhotoFetchScope scopeOf(const Target& target)
{
    switch (target.kind) {
    case Target::Kind::album:
        return PhotoFetchScope::album(target.collectionId);
    case Target::Kind::sharedAlbum:
        return PhotoFetchScope::sharedAlbum(target.collectionId);
    case Target::Kind::favorites:
        break;
    }
    return PhotoFetchScope::favorites();
}

// A shared album is exported with its originals only.
BackupScanner::AssetFingerprint reducedToOriginal(BackupScanner::AssetFingerprint fingerprint)
{
    // With these flags off, the rules that need an adjusted asset or a Live Photo pass the asset
    // by. An unadjusted HEIC original can still match a jpg as an edited conversion, which is why
    // kept() filters shared albums by variant as well.
    fingerprint.hasAdjustments = false;
    fingerprint.isLivePhoto = false;
    fingerprint.editedResources.clear();
    fingerprint.pairedVideoResources.clear();
    fingerprint.editedPairedVideoResources.clear();
    fingerprint.pairedVideoResourceFilenamesLowercased.clear();
    fingerprint.pairedVideoResourceStemsLowercased.clear();
    return fingerprint;
}

void throwUnlessCurrent(const std::function<bool()>& isCurrent)
{
    if (!isCurrent())
        throw CancellationError();
}

// The matches a collection export can have written into the candidate's folder.
QList<BackupScanner::MatchedExportFile> kept(QList<BackupScanner::MatchedExportFile> matched, const Target& target)
{
    // A file in a subfolder stays only when it matched a video asset, so a photo matched from a
    // subfolder is dropped. For a shared album any variant but the original is dropped too, such
    // as IMG_1.jpg matched as the conversion of IMG_1.HEIC.
    matched.removeIf([&target](const BackupScanner::MatchedExportFile& match) {
        return (match.file.subfolder && match.asset.mediaType != AssetMediaType::video)
            || (target.kind == Target::Kind::sharedAlbum && match.variant != ExportVariant::original);
    });
    return matched;
}

// The target and isCurrent are taken by value because the coroutine outlives the call expression.
// The library and the cache are references and must live until the task ends. isCurrent is asked
// again after each long wait, since the answer can change while suspended.
Task<TargetAssets> loadTarget(Target target, PhotoLibraryService& library, BackupScanner::FingerprintCache& cache,
                              std::function<bool()> isCurrent)
{
    auto loading = BackupScanner::loadAssets(scopeOf(target), library);
    QList<AssetDescriptor> assets = co_await std::move(loading);
    co_await checkCancellation();
    throwUnlessCurrent(isCurrent);
    auto fingerprinting = cache.fingerprintsInSlices(assets, library);
    QList<BackupScanner::AssetFingerprint> fingerprints = co_await std::move(fingerprinting);
    throwUnlessCurrent(isCurrent);
    // Tens of milliseconds for a large album, the listed assets freed with it: on the pool.
    auto indexing = detached(TaskPriority::utility, [assets = std::move(assets), fingerprints = std::move(fingerprints),
                                                     sharedAlbum = target.kind == Target::Kind::sharedAlbum]() mutable {
        // Moved out of the capture into a local, so the list is released when the body returns on
        // the pool, not when the closure is destroyed.
        const QList<AssetDescriptor> listed = std::move(assets);
        TargetAssets loaded{std::move(fingerprints), {}};
        if (sharedAlbum) {
            for (BackupScanner::AssetFingerprint& fingerprint : loaded.fingerprints)
                fingerprint = reducedToOriginal(std::move(fingerprint));
        }
        loaded.index.reserve(listed.size());
        for (const AssetDescriptor& asset : listed)
            loaded.index.insert(asset.id, asset);
        return loaded;
    });
    co_return co_await std::move(indexing);
}

} // namespace

Task<CollectionPlan> BackupScanner::matchCollectionFiles(ScannedCollections scan,
                                                         QList<PhotoCollectionDescriptor> tree,
                                                         QList<ExportPlacement> storedPlacements,
                                                         PhotoLibraryService& library, FingerprintCache& cache,
                                                         std::function<bool()> isCurrent, StageCallback onStage)
{
    // One immutable copy serves both the candidate search and the planning, so neither detached
    // job has to copy the lists or depend on this frame.
    const auto shared = std::make_shared<const std::tuple<ScannedCollections, QList<PhotoCollectionDescriptor>,
                                                          QList<ExportPlacement>>>(std::move(scan), std::move(tree),
                                                                                   std::move(storedPlacements));
    auto searching = detached(TaskPriority::utility, [shared] {
        const auto& [scanned, collections, stored] = *shared;
        return CollectionBackupPlanner::candidates(scanned.directories, collections, stored,
                                                   scanned.isCaseSensitiveVolume, ExportPlacementResolver());
    });
    const QList<CollectionBackupPlanner::Candidate> candidates = co_await std::move(searching);

    QHash<Target, TargetAssets> memo;
    QList<CollectionBackupPlanner::Score> scores;
    for (const CollectionBackupPlanner::Candidate& candidate : candidates) {
        co_await checkCancellation();
        throwUnlessCurrent(isCurrent);
        // Several folders can be candidates for one target. The first loads its assets and reports
        // the stage; later ones reuse the entry.
        if (!memo.contains(candidate.target)) {
            onStage(ImportStage{ImportStage::Kind::readingPhotosLibrary});
            auto loading = loadTarget(candidate.target, library, cache, isCurrent);
            memo.insert(candidate.target, co_await std::move(loading));
        }
        // The reference stays valid through the matching because the memo gains its next entry
        // only in a later iteration.
        const TargetAssets& assets = memo[candidate.target];
        auto matching = matchFiles(candidate.files, assets.fingerprints, assets.index);
        MatchResult result = co_await std::move(matching);
        // Ambiguous and unmatched files do not enter the score as such; the planner sees the
        // candidate and the matches that survive kept().
        scores.append({candidate, kept(std::move(result.matched), candidate.target)});
    }
    // The scores hold what planning needs, so the loaded assets are given up before it starts.
    auto freeing = freeOnPool(std::move(memo));
    co_await std::move(freeing);
    auto planning = detached(TaskPriority::utility, [shared, scores = std::move(scores)] {
        const auto& [scanned, collections, stored] = *shared;
        return CollectionBackupPlanner::plan(scores, scanned.directories, stored, scanned.isCaseSensitiveVolume);
    });
    CollectionPlan plan = co_await std::move(planning);
    logger().info("Collection match complete: %ld folders adopted, %ld unrecognized", plan.adoptions.size(),
                  plan.unrecognizedFolders.size());
    co_return plan;
}

} // namespace lv
