/*
 * Decides which backup folder belongs to which collection, given scored candidate pairs, and lists
 * the folders left unexplained. plan turns scores into claims, sorts them strongest first, then
 * repeatedly takes the head with its equal rivals, adopts one claim or a resolved tie, and removes
 * whatever shares a target or folder with that group. Thus a target or folder is settled once, by
 * its strongest claims, even when the outcome is that nobody gets it. The adopted paths then feed
 * the search for unrecognized folders, and records turns a single adoption into importable export
 * records.
 */
#include "import/collectionbackupplanner.h"

#include "import/folderindex.h"
#include "platform/core/text.h"

#include <algorithm>

namespace lv {

namespace {

using Claim = CollectionBackupPlanner::Claim;

bool precedesAsText(const QString& lhs, const QString& rhs)
{
    return compareUnicodeScalars(lhs, rhs) < 0;
}

// Compares matched/considered by cross-multiplying, which avoids rounding: 3 of 4 equals 6 of 8
// because 3 * 8 = 6 * 4 = 24.
bool sameRatio(const Claim& a, const Claim& b)
{
    return a.matched * b.considered == b.matched * a.considered;
}

bool isConsidered(const BackupScanner::ScannedFile& file)
{
    // Files directly in the folder count whatever their type. Those in a subfolder count only with
    // an extension that is video and not also image, so stray stills there do not lower the match
    // ratio.
    return !file.subfolder
        || (BackupScanner::videoExtensions().contains(file.fileExtension)
            && !BackupScanner::imageExtensions().contains(file.fileExtension));
}

QSet<CollectionBackupPlanner::Target> targetsOf(const QList<Claim>& claims)
{
    QSet<CollectionBackupPlanner::Target> targets;
    for (const Claim& claim : claims)
        targets.insert(claim.score.candidate.target);
    return targets;
}

} // namespace

CollectionBackupPlanner::Plan CollectionBackupPlanner::plan(const QList<Score>& scores,
                                                            const QList<ScannedCollectionDirectory>& directories,
                                                            const Placements& storedPlacements, bool caseSensitive)
{
    TargetCounts targetCounts;
    FolderCounts folderCounts;
    for (const Score& score : scores) {
        // Scores without a match are no rivals. Counting them would cost a sole real candidate its
        // exemption in skipsMatchThreshold.
        if (score.matched.isEmpty())
            continue;
        ++targetCounts[score.candidate.target];
        ++folderCounts[score.candidate.folderPath];
    }
    QList<Claim> claims;
    for (const Score& score : scores) {
        if (auto found = claim(score, targetCounts, folderCounts))
            claims.append(std::move(*found));
    }
    std::stable_sort(claims.begin(), claims.end(), claimPrecedes);

    Plan result;
    QSet<Target> usedTargets;
    QSet<QString> usedFolders;
    QSet<QString> adoptedPaths;
    while (!claims.isEmpty()) {
        const QList<Claim> group = tieGroup(claims.front(), claims);
        // The whole group is marked used before the tie is settled. If resolveTie returns nothing,
        // these targets and folders stay unassigned instead of falling to a weaker claim.
        for (const Claim& member : group) {
            usedTargets.insert(member.score.candidate.target);
            usedFolders.insert(member.score.candidate.folderPath);
        }
        for (const Claim& adopted : group.size() == 1 ? group : resolveTie(group)) {
            const Candidate& candidate = adopted.score.candidate;
            result.adoptions.append({candidate.placement, candidate.folderPath, adopted.score.matched});
            adoptedPaths.insert(candidate.folderPath);
        }
        // The head's own target was just marked, so at least one claim goes each round and the
        // loop ends.
        claims.removeIf([&](const Claim& remaining) {
            return usedTargets.contains(remaining.score.candidate.target)
                || usedFolders.contains(remaining.score.candidate.folderPath);
        });
    }
    result.unrecognizedFolders = unrecognizedFolders(directories, adoptedPaths, storedPlacements, caseSensitive);
    return result;
}

std::optional<CollectionBackupPlanner::Claim> CollectionBackupPlanner::claim(const Score& score,
                                                                            const TargetCounts& targetCounts,
                                                                            const FolderCounts& folderCounts)
{
    // Counts distinct files, so a file matched to several assets adds only one.
    QSet<QString> urls;
    for (const BackupScanner::MatchedExportFile& match : score.matched)
        urls.insert(match.file.url);
    const qint64 matched = urls.size();
    if (matched == 0)
        return std::nullopt;
    // Matched files may include some that isConsidered leaves out. Raising the total to at least
    // matched keeps the ratio at or below 1 and the divisor above 0.
    const qint64 considered = std::max<qint64>(
        matched, std::count_if(score.candidate.files.cbegin(), score.candidate.files.cend(), isConsidered));
    // Exactly half is enough: 2 of 4 passes since 2.0 > 2.0 is false, while 2 of 5 fails since 2.5
    // > 2.0.
    if (!skipsMatchThreshold(score.candidate, targetCounts, folderCounts) && double(considered) * 0.5 > double(matched))
        return std::nullopt;
    return Claim{score, matched, considered};
}

bool CollectionBackupPlanner::skipsMatchThreshold(const Candidate& candidate, const TargetCounts& targetCounts,
                                                  const FolderCounts& folderCounts)
{
    // A saved pairing stands on any match at all. Otherwise the exemption needs the resolver's
    // choice, with neither its target nor its folder in another score that has matches.
    if (candidate.isSaved)
        return true;
    return candidate.isResolverChoice && targetCounts.value(candidate.target) == 1
        && folderCounts.value(candidate.folderPath) == 1;
}

// Orders by match count, then ratio, then text. Path and sort key only make the order repeatable;
// tieGroup ignores them, so they do not decide who wins a tie.
bool CollectionBackupPlanner::claimPrecedes(const Claim& a, const Claim& b)
{
    if (a.matched != b.matched)
        return a.matched > b.matched;
    if (!sameRatio(a, b))
        return a.matched * b.considered > b.matched * a.considered;
    if (const int order = compareUnicodeScalars(a.score.candidate.folderPath, b.score.candidate.folderPath))
        return order < 0;
    return precedesAsText(a.score.candidate.target.sortKey(), b.score.candidate.target.sortKey());
}

// Collects the claims as strong as the head that are linked to it, directly or through other
// members, by a shared target or folder.
QList<CollectionBackupPlanner::Claim> CollectionBackupPlanner::tieGroup(const Claim& head, const QList<Claim>& claims)
{
    QList<Claim> group{head};
    QSet<Target> targets{head.score.candidate.target};
    QSet<QString> folders{head.score.candidate.folderPath};
    const auto isMember = [&group](const Claim& claim) {
        return std::any_of(group.cbegin(), group.cend(),
                           [&claim](const Claim& member) { return member.score.candidate == claim.score.candidate; });
    };
    bool joined = true;
    // A member can link in a claim already passed over, so passes repeat until one adds nothing.
    // With T1/F1 as head, then T2/F2, T1/F3 and T2/F3, the first pass skips T2/F2 and takes the
    // other two; the second takes it through T2. Without isMember, old members would rejoin
    // forever.
    while (joined) {
        joined = false;
        for (const Claim& claim : claims) {
            const Candidate& candidate = claim.score.candidate;
            if (claim.matched != head.matched || !sameRatio(claim, head) || isMember(claim)
                || !(targets.contains(candidate.target) || folders.contains(candidate.folderPath)))
                continue;
            group.append(claim);
            targets.insert(candidate.target);
            folders.insert(candidate.folderPath);
            joined = true;
        }
    }
    return group;
}

// Settles a tie only if all members matched the same content, so that picking among them loses
// nothing, and the resolver's choices form a clean one-to-one pairing. Otherwise the result is
// empty and nothing is adopted.
QList<CollectionBackupPlanner::Claim> CollectionBackupPlanner::resolveTie(const QList<Claim>& group)
{
    if (group.isEmpty())
        return {};
    const std::optional<QSet<QString>> first = contentSignatures(group.front().score);
    if (!first)
        return {};
    for (const Claim& member : group) {
        // A member with an unknown file size yields no set, which also differs from first and ends
        // the attempt.
        if (contentSignatures(member.score) != first)
            return {};
    }
    QList<Claim> chosen;
    QSet<QString> folders;
    for (const Claim& member : group) {
        if (member.score.candidate.isResolverChoice) {
            chosen.append(member);
            folders.insert(member.score.candidate.folderPath);
        }
    }
    const QSet<Target> allTargets = targetsOf(group);
    // The three tests require that every target is covered, that none is chosen twice, and that no
    // folder is shared. Choices T1/F1 and T2/F1 fail the last one, with 1 folder for 2 claims.
    if (targetsOf(chosen) != allTargets || chosen.size() != allTargets.size() || folders.size() != chosen.size())
        return {};
    return chosen;
}

std::optional<QSet<QString>> CollectionBackupPlanner::contentSignatures(const Score& score)
{
    QSet<QString> signatures;
    for (const BackupScanner::MatchedExportFile& match : score.matched) {
        // Without a size, equal content cannot be argued, so one such file voids the whole set.
        if (!match.file.fileSize)
            return std::nullopt;
        // The full path is left out so that copies in different folders compare equal. The null
        // separator cannot occur in a file name, which keeps neighbouring fields from running
        // together.
        signatures.insert(QStringList{match.asset.id, toRawValue(match.variant), match.file.filename,
                                      match.file.subfolder.value_or(QString()), QString::number(*match.file.fileSize)}
                              .join(QChar(0)));
    }
    return signatures;
}

QStringList CollectionBackupPlanner::unrecognizedFolders(const QList<ScannedCollectionDirectory>& directories,
                                                         const QSet<QString>& adoptedPaths,
                                                         const Placements& storedPlacements, bool caseSensitive)
{
    const FolderIndex index(directories, caseSensitive);
    QSet<QString> savedKeys;
    for (const ExportPlacement& placement : storedPlacements) {
        if (const auto key = index.key(placement.relativePath))
            savedKeys.insert(*key);
    }
    const auto known = [&](Root root, const QStringList& components) {
        // Adopted folders are compared by exact path, stored placements by the index key, which is
        // built with the caller's case sensitivity.
        return adoptedPaths.contains(collectionPath(root, components)) || savedKeys.contains(index.key(root, components));
    };
    QSet<QString> reported;
    for (const ScannedCollectionDirectory& directory : directories) {
        const QStringList& components = directory.components;
        const bool inFavorites = directory.root == Root::favorites;
        // Files directly in a root are reported only for favorites, where the root itself acts as
        // a collection.
        if (directory.files.isEmpty() || !(inFavorites || !components.isEmpty()))
            continue;
        if (known(directory.root, components))
            continue;
        // A "videos" folder belongs to its parent, so Trip/videos is reported as Trip. Outside
        // favorites it needs a parent component; a top-level "videos" is treated as a collection
        // of its own.
        const bool isVideos = !components.isEmpty() && FolderIndex::folded(components.last()) == u"videos"
            && (inFavorites || components.size() > 1);
        if (!isVideos) {
            reported.insert(collectionPath(directory.root, components));
            continue;
        }
        const QStringList parent = components.mid(0, components.size() - 1);
        if (!known(directory.root, parent))
            reported.insert(collectionPath(directory.root, parent));
    }
    // The set has no fixed order, so sorting makes the list repeatable.
    QStringList result(reported.cbegin(), reported.cend());
    std::sort(result.begin(), result.end(), precedesAsText);
    return result;
}

CollectionImportBatch CollectionBackupPlanner::records(const Adoption& adoption, Date exportDate)
{
    CollectionImportBatch batch{adoption.placement, {}};
    for (const BackupScanner::MatchedExportFile& match : adoption.matched) {
        QMap<ExportVariant, ExportVariantRecord>& variants = batch.records[match.asset.id];
        // The first match for an asset and variant wins; later files for the same pair are
        // dropped, so the order of adoption.matched matters.
        if (variants.contains(match.variant))
            continue;
        ExportVariantRecord record;
        record.filename = match.file.filename;
        record.status = ExportStatus::done;
        // This is the date passed in by the caller, not the file's modification date.
        record.exportDate = exportDate;
        record.subfolder = match.file.subfolder;
        variants.insert(match.variant, record);
    }
    return batch;
}

} // namespace lv
