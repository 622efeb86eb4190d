/*
 * Matches backup files to photo assets by file name, with decideMatch settling which of the
 * namesakes is meant. matchTimelineFiles groups the files by month, loads that month and its
 * neighbours and passes each group to matchFiles; collection matching calls matchFiles directly. A
 * GroupWork holds one group's files, name sets, candidates and result, and is worked through in
 * slices on the pool while the awaiting coroutine reports progress between slices. Within a slice,
 * FileRules tries its rules in a fixed order for each file. Only one slice runs at a time, so the
 * result needs no lock.
 */
#include "import/backupscanner.h"

#include "import/matchcandidates.h"
#include "model/records/originalcompanionnames.h"
#include "model/records/parsedoriginalcandidate.h"
#include "platform/async/cancellation.h"
#include "platform/async/detached.h"
#include "platform/async/freeonpool.h"
#include "platform/async/yieldtoeventloop.h"
#include "platform/core/logger.h"

#include <map>
#include <memory>

namespace lv {

namespace {

using Fingerprint = BackupScanner::AssetFingerprint;
using Candidates = BackupScanner::Candidates;
using Outcome = BackupScanner::SingleMatchOutcome;

// Counted over the whole run and not per group, since the groups share one running count.
constexpr qint64 kProgressInterval = 50;

// The pointers are passed on without ownership, so the fingerprints must outlive the returned
// list.
template <class Keep>
Candidates where(const Candidates& candidates, Keep keep)
{
    Candidates kept;
    for (const Fingerprint* candidate : candidates) {
        if (keep(*candidate))
            kept.append(candidate);
    }
    return kept;
}

// The extension passed in must be lower case; only the resource's side is lowered here.
bool extensionsHold(const QList<BackupScanner::ResourceFingerprint>& resources, const QString& extension)
{
    return std::any_of(resources.cbegin(), resources.cend(), [&extension](const auto& resource) {
        return pathExtension(resource.filename).toLower() == extension;
    });
}

// Empty, or holding the extension.
bool extensionsAllow(const QList<BackupScanner::ResourceFingerprint>& resources, const QString& extension)
{
    // An asset with no such resources listed offers no evidence against the extension, so it is
    // not ruled out.
    return resources.isEmpty() || extensionsHold(resources, extension);
}

bool isHeic(const QString& filename)
{
    const QString extension = pathExtension(filename).toLower();
    return extension == u"heic" || extension == u"heif";
}

// Whether the exporter's edited version of the asset is a conversion to JPEG
// when HEIC to JPEG is on.
bool editConverts(const Fingerprint& candidate)
{
    if (candidate.mediaType != AssetMediaType::image)
        return false;
    // Where edits are listed, the first one decides: an adjusted asset whose edit is HEIC
    // converts, one whose edit is already a JPEG does not. With none listed, an unadjusted HEIC
    // original counts, but an adjusted asset does not, because its edit is unknown.
    if (!candidate.editedResources.isEmpty())
        return candidate.hasAdjustments && isHeic(candidate.editedResources.front().filename);
    return !candidate.hasAdjustments
        && std::any_of(candidate.originalResources.cbegin(), candidate.originalResources.cend(),
                       [](const auto& resource) { return isHeic(resource.filename); });
}

bool holdsSize(const QList<BackupScanner::ResourceFingerprint>& resources, qint64 size)
{
    return std::any_of(resources.cbegin(), resources.cend(),
                       [size](const auto& resource) { return resource.fileSize == size; });
}

// The names and sets one file's rules read.
struct FileTerms {
    // Members are initialized in the order of their declaration. names must come before name and
    // parsed, which refer into it, and both stems must come before inOriginalGroup, which looks
    // them up.
    explicit FileTerms(const BackupScanner::ScannedFile& file, const QSet<QString>& originalStems)
        : file(file)
        , names(file)
        , name(names.name)
        , stem(deletingPathExtension(file.filename).toLower())
        , baseStem(splitCollisionSuffix(deletingPathExtension(file.filename)).base.toLower())
        , parsed(names.parsed)
        , inOriginalGroup(originalStems.contains(stem) || originalStems.contains(baseStem))
    {
    }

    // A reference, so the scanned file must outlive the terms.
    const BackupScanner::ScannedFile& file;
    // Read by every candidate's size test: made once per file.
    const BackupScanner::FileNames names;
    // Refers into this object's own names. A copy of FileTerms would still point at the object it
    // was copied from, so pass it by reference.
    const QString& name;
    const QString stem;
    // The stem without a collision suffix, so that a file renamed to avoid a clash is still looked
    // up under the name it was meant to have.
    const QString baseStem;
    const std::optional<ParsedOriginalCandidate>& parsed;
    // True when the group also has an "_orig" companion with this stem. The original is then the
    // companion, and the plainly named file is taken for the edit.
    const bool inOriginalGroup;
};

// Applies the naming rules to one file. A rule returns nullopt when no candidate fits it, which
// lets the next rule try; any other answer is final.
class FileRules {
public:
    FileRules(const FileTerms& terms, const MatchCandidates& candidates, const BackupScanner::AssetIndex& index,
              const QSet<QString>& sharedVideoNames)
        : m_terms(terms)
        , m_candidates(candidates)
        , m_index(index)
        , m_sharedVideoNames(sharedVideoNames)
    {
    }

    // The order matters. A companion name is the most specific and goes first, an exact original
    // name comes before a mere stem, and paired videos come last. An ambiguous answer also ends
    // the search, so a weaker rule cannot override a doubt raised by a stronger one.
    Outcome outcome() const
    {
        std::optional<Outcome> decided = origCompanion();
        if (!decided)
            decided = originalName();
        if (!decided)
            decided = editNamedAfterOriginal();
        if (!decided)
            decided = convertedEdit();
        if (!decided)
            decided = pairedVideo();
        return decided.value_or(Outcome::unmatched());
    }

private:
    std::optional<Outcome> decide(const Candidates& kept, ExportVariant variant) const
    {
        // decideMatch would call an empty list ambiguous, which would keep the later rules from
        // running.
        if (kept.isEmpty())
            return std::nullopt;
        return BackupScanner::decideMatch(m_terms.file, kept, m_index, variant);
    }

    std::optional<Outcome> origCompanion() const
    {
        if (!m_terms.parsed)
            return std::nullopt;
        const QString& extension = m_terms.file.fileExtension;
        const Candidates named = m_candidates.withOriginalStem(m_terms.parsed->groupStem.toLower(),
                                                               m_terms.parsed->canonicalOriginalStem.toLower());
        // Companions count only for adjusted assets, and where originals are listed one of them
        // must have the file's extension.
        return decide(where(named,
                            [&](const Fingerprint& c) {
                                return c.hasAdjustments && extensionsAllow(c.originalResources, extension);
                            }),
                      ExportVariant::original);
    }

    // Finds assets with an original of this name, then decides whether the file is the original or
    // an edit saved under the same name. Edits are tried first, and the original is what remains
    // when nothing points to an edit.
    std::optional<Outcome> originalName() const
    {
        const BackupScanner::ScannedFile& file = m_terms.file;
        Candidates kept = m_candidates.withOriginalName(m_terms.name);
        const bool fromName = !kept.isEmpty();
        // The name without its collision suffix is tried only if no asset has the full name,
        // because a real original name can look as if it had one.
        if (kept.isEmpty() && file.hasCollisionSuffix)
            kept = m_candidates.withOriginalName(file.baseFilename.toLower());
        if (kept.isEmpty())
            return std::nullopt;
        // The same base name is present both at the top level and in the videos folder, so the one
        // in videos is first tried as an adjusted asset's edit. If no adjusted asset has the name,
        // the ordinary tests below go on.
        if (fromName && file.subfolder == u"videos" && m_sharedVideoNames.contains(file.baseFilename)) {
            if (auto edited = decide(where(kept, [](const Fingerprint& c) { return c.hasAdjustments; }),
                                     ExportVariant::edited))
                return edited;
        }
        // The companion already marks the original, so no size is needed: an adjusted asset whose
        // edits allow the extension is enough. Without a companion only an exact size can show
        // that the file is the edit.
        if (m_terms.inOriginalGroup) {
            const Candidates edits = where(kept, [&](const Fingerprint& c) {
                return c.hasAdjustments && extensionsAllow(c.editedResources, file.fileExtension);
            });
            if (auto edited = decide(edits, ExportVariant::edited))
                return edited;
        } else if (auto edited = decide(editsBySize(kept, ExportVariant::edited, ExportVariant::original),
                                        ExportVariant::edited)) {
            return edited;
        }
        return decide(kept, ExportVariant::original);
    }

    // Covers an edit whose format differs from its original's. With an original IMG_1.HEIC and a
    // JPEG edit, the file IMG_1.jpg has no original of its full name, but its stem fits and the
    // edits have jpg. If the originals had jpg too, the extension would prove nothing, so such
    // assets are left out.
    std::optional<Outcome> editNamedAfterOriginal() const
    {
        const QString& extension = m_terms.file.fileExtension;
        const Candidates named = m_candidates.withOriginalStem(m_terms.stem, m_terms.baseStem);
        return decide(where(named,
                            [&](const Fingerprint& c) {
                                return c.hasAdjustments && extensionsAllow(c.editedResources, extension)
                                    && !extensionsHold(c.originalResources, extension);
                            }),
                      ExportVariant::edited);
    }

    // A HEIC edit, or an unedited HEIC photo, written as a JPEG by the converter.
    std::optional<Outcome> convertedEdit() const
    {
        // The conversion is looked for under the jpg extension only. A companion name stands for
        // an original, so it is not taken for a converted edit.
        if (m_terms.file.fileExtension != u"jpg" || m_terms.parsed)
            return std::nullopt;
        const Candidates named = m_candidates.withOriginalStem(m_terms.stem, m_terms.baseStem);
        // Accepts what the previous rule refuses: IMG_2.jpg from an unadjusted IMG_2.HEIC, or from
        // an adjusted asset whose only edit is HEIC. The variant is edited in both cases, even
        // where the asset has no adjustments.
        return decide(where(named, editConverts), ExportVariant::edited);
    }

    // Follows the same pattern as the still image: companion first, then the plain name as an edit
    // if a companion or the exact size says so, and otherwise as the original paired video.
    std::optional<Outcome> pairedVideo() const
    {
        if (m_terms.file.fileExtension != u"mov")
            return std::nullopt;
        const auto live = [](const Fingerprint& c) { return c.isLivePhoto; };
        // A companion that fits no Live Photo is not given up; its full name is still tried as an
        // ordinary paired video name below.
        if (m_terms.parsed) {
            const Candidates named = m_candidates.withPairedVideoStem(
                m_terms.parsed->groupStem.toLower(), m_terms.parsed->canonicalOriginalStem.toLower());
            if (auto original = decide(where(named, live), ExportVariant::originalPairedVideo))
                return original;
        }
        const Candidates kept = where(m_candidates.withPairedVideoName(m_terms.name), live);
        if (m_terms.inOriginalGroup)
            return decide(kept, ExportVariant::editedPairedVideo);
        if (auto edited = decide(editsBySize(kept, ExportVariant::editedPairedVideo,
                                             ExportVariant::originalPairedVideo),
                                 ExportVariant::editedPairedVideo))
            return edited;
        return decide(kept, ExportVariant::originalPairedVideo);
    }

    // An edit exported without its original holds the original's name: the
    // candidates whose edit has the file's exact size while no original of that
    // name has it.
    Candidates editsBySize(const Candidates& kept, ExportVariant edited, ExportVariant original) const
    {
        // With an original of 3000000 bytes and an edit of 2500000, a file of 2500000 bytes is
        // kept as an edit and one of 3000000 is not. If both had the file's size, the asset would
        // be dropped here and the caller would go on to the original.
        const BackupScanner::ScannedFile& file = m_terms.file;
        // An unknown size proves nothing, and the empty list makes decide() pass to the caller's
        // next test.
        if (!file.fileSize)
            return {};
        const qint64 size = static_cast<qint64>(*file.fileSize);
        return where(kept, [&](const Fingerprint& c) {
            if (!c.hasAdjustments)
                return false;
            // For paired videos the first edited one is compared whatever its extension.
            // variantResources would filter by extension and fall back to the unedited video,
            // whose size says nothing about an edit.
            const QList<BackupScanner::ResourceFingerprint> edits = edited == ExportVariant::editedPairedVideo
                ? c.editedPairedVideoResources.mid(0, 1)
                : BackupScanner::variantResources(file, m_terms.names, c, edited);
            return holdsSize(edits, size)
                && !holdsSize(BackupScanner::variantResources(file, m_terms.names, c, original), size);
        });
    }

    // All four are references, so a FileRules must not outlive the call that made it.
    const FileTerms& m_terms;
    const MatchCandidates& m_candidates;
    const BackupScanner::AssetIndex& m_index;
    const QSet<QString>& m_sharedVideoNames;
};

// The name sets of one group.
struct GroupNames {
    // Takes in the whole group before any file is matched, because a file's meaning can depend on
    // another one that comes later in the list.
    explicit GroupNames(const QList<BackupScanner::ScannedFile>& files)
    {
        QSet<QString> topLevel;
        QSet<QString> inVideos;
        for (const BackupScanner::ScannedFile& file : files) {
            if (const auto parsed = ParsedOriginalCandidate::parse(file.filename)) {
                originalStems.insert(parsed->groupStem.toLower());
                originalStems.insert(parsed->canonicalOriginalStem.toLower());
            }
            // A file without a subfolder is at the top level. Files in a subfolder other than
            // videos enter neither set.
            if (!file.subfolder)
                topLevel.insert(file.baseFilename);
            else if (*file.subfolder == u"videos")
                inVideos.insert(file.baseFilename);
        }
        // intersect changes topLevel in place, which is fine as it is not used again.
        sharedVideoNames = topLevel.intersect(inVideos);
    }

    // Lower case, to be compared with the lowered stems in FileTerms.
    QSet<QString> originalStems;
    // Kept in the case found on disk and looked up with an unlowered baseFilename, so IMG_1.mov
    // and img_1.mov do not count as shared.
    QSet<QString> sharedVideoNames;
};

// One group's files matched on the pool, slice by slice.
struct GroupWork {
    GroupWork(QList<BackupScanner::ScannedFile> groupFiles, QList<Fingerprint> fingerprints,
              BackupScanner::AssetIndex assetIndex)
        : files(std::move(groupFiles))
        , names(files)
        , candidates(std::move(fingerprints))
        , index(std::move(assetIndex))
    {
    }

    // Matches files from `next` until `last` (exclusive) or cancellation.
    void matchUntil(qsizetype last, const BackupScanner::CancelFlag& cancelled)
    {
        // next is a member, so a later call resumes where the last one ended. When a cancellation
        // throws, it still points at the first file that has not been matched.
        for (; next < last; ++next) {
            if (cancelled.load(std::memory_order_relaxed))
                throw CancellationError();
            const BackupScanner::ScannedFile& file = files.at(next);
            // With no candidates no rule can apply, so the file is recorded without working out
            // its terms.
            if (candidates.isEmpty()) {
                result.unmatched.append(file);
                continue;
            }
            result.add(file, BackupScanner::matchFile(file, candidates, index, names.originalStems,
                                                      names.sharedVideoNames));
        }
    }

    // Declared before names, which is built from this member; the constructor's parameter has been
    // moved from by then.
    const QList<BackupScanner::ScannedFile> files;
    const GroupNames names;
    const MatchCandidates candidates;
    const BackupScanner::AssetIndex index;
    qsizetype next = 0;
    // Written on the pool during a slice. The awaiting coroutine may read it only between slices.
    BackupScanner::MatchResult result;
};

using Flag = std::shared_ptr<BackupScanner::CancelFlag>;

Task<void> onPool(std::shared_ptr<GroupWork> work, qsizetype last, Flag cancelled)
{
    // The closure holds the work and the flag, so both stay alive until the slice has ended.
    // Cancelling the awaiting task sets the flag, and matchUntil then throws before its next file.
    auto slice = detached(TaskPriority::utility, [work, last, cancelled] { work->matchUntil(last, *cancelled); });
    // Named, not a temporary of the co_await: g++ 12 destroys such temporaries twice.
    auto guarded = withCancellationHandler(std::move(slice), [cancelled] { cancelled->store(true); });
    co_await std::move(guarded);
}

// The default comparison goes by year and then month, so a map with this key runs in calendar
// order: December 2023 comes before January 2024.
struct MonthKey {
    int year;
    int month;
    friend auto operator<=>(const MonthKey&, const MonthKey&) = default;
};

struct LoadedMonth {
    QList<AssetDescriptor> assets;
    QList<Fingerprint> fingerprints;
};

// The fingerprints and index of a group's nearby months: milliseconds for a
// few thousand assets, made on the pool while the months stay put.
Task<std::pair<QList<Fingerprint>, BackupScanner::AssetIndex>> candidatesOf(QList<const LoadedMonth*> months)
{
    // The job gets bare pointers, so the months must not be moved or freed before it has been
    // awaited.
    auto gathering = detached(TaskPriority::utility, [months] {
        std::pair<QList<Fingerprint>, BackupScanner::AssetIndex> gathered;
        for (const LoadedMonth* month : months) {
            gathered.first.append(month->fingerprints);
            // Room is made for each month's assets before they are inserted, which saves rehashing
            // along the way. An identifier found in two months has one index entry.
            gathered.second.reserve(gathered.second.size() + month->assets.size());
            for (const AssetDescriptor& asset : month->assets)
                gathered.second.insert(asset.id, asset);
        }
        return gathered;
    });
    co_return co_await std::move(gathering);
}

// Tens of milliseconds for a large backup, the scanned list freed with it: on the pool.
Task<std::map<MonthKey, QList<BackupScanner::ScannedFile>>> groupedByMonth(QList<BackupScanner::ScannedFile> files)
{
    auto grouping = detached(TaskPriority::utility, [files = std::move(files)]() mutable {
        QList<BackupScanner::ScannedFile> scanned = std::move(files);
        std::map<MonthKey, QList<BackupScanner::ScannedFile>> groups;
        // Files keep their scanned order within a month.
        for (BackupScanner::ScannedFile& file : scanned)
            groups[{file.year, file.month}].append(std::move(file));
        return groups;
    });
    co_return co_await std::move(grouping);
}

// A group's lookup tables take milliseconds per thousand candidates: built off the main thread.
Task<std::shared_ptr<GroupWork>> prepared(QList<BackupScanner::ScannedFile> files, QList<Fingerprint> fingerprints,
                                          BackupScanner::AssetIndex index)
{
    auto building = detached(TaskPriority::utility, [files = std::move(files), fingerprints = std::move(fingerprints),
                                                     index = std::move(index)]() mutable {
        return std::make_shared<GroupWork>(std::move(files), std::move(fingerprints), std::move(index));
    });
    co_return co_await std::move(building);
}

// The group's result; its lookup tables are freed on the pool.
Task<BackupScanner::MatchResult> resultReleasing(std::shared_ptr<GroupWork> work)
{
    // The result is taken out first, as the work is then handed over to be freed. The caller must
    // hold no other pointer to it, or the last one dropped elsewhere would free the tables there.
    BackupScanner::MatchResult result = std::move(work->result);
    auto freeing = freeOnPool(std::move(work));
    co_await std::move(freeing);
    co_return result;
}

} // namespace

// The match is moved out of the outcome, which is taken by value for that purpose. It is read only
// for the matched kind.
void BackupScanner::MatchResult::add(const ScannedFile& file, SingleMatchOutcome outcome)
{
    switch (outcome.kind) {
    case SingleMatchOutcome::Kind::matched:
        matched.append(std::move(*outcome.match));
        break;
    case SingleMatchOutcome::Kind::ambiguous:
        ambiguous.append(file);
        break;
    case SingleMatchOutcome::Kind::unmatched:
        unmatched.append(file);
        break;
    }
}

void BackupScanner::MatchResult::append(MatchResult&& other)
{
    matched.append(std::move(other.matched));
    ambiguous.append(std::move(other.ambiguous));
    unmatched.append(std::move(other.unmatched));
}

// Builds the lookup tables for this one call. To match many files against the same assets, build
// one MatchCandidates and use the overload below.
BackupScanner::SingleMatchOutcome BackupScanner::matchFile(const ScannedFile& file,
                                                           const QList<AssetFingerprint>& candidates,
                                                           const AssetIndex& index, const QSet<QString>& originalStems,
                                                           const QSet<QString>& sharedVideoNames)
{
    return matchFile(file, MatchCandidates(candidates), index, originalStems, sharedVideoNames);
}

BackupScanner::SingleMatchOutcome BackupScanner::matchFile(const ScannedFile& file, const MatchCandidates& candidates,
                                                           const AssetIndex& index, const QSet<QString>& originalStems,
                                                           const QSet<QString>& sharedVideoNames)
{
    // Needs a name of its own because FileRules keeps a reference to it.
    const FileTerms terms(file, originalStems);
    return FileRules(terms, candidates, index, sharedVideoNames).outcome();
}

// Does the whole group on the calling thread and throws CancellationError once the flag is set;
// nothing matched so far is returned then.
BackupScanner::MatchResult BackupScanner::matchGroup(const QList<ScannedFile>& files,
                                                     const QList<AssetFingerprint>& fingerprints,
                                                     const AssetIndex& index, const CancelFlag& cancelled)
{
    GroupWork work(files, fingerprints, index);
    work.matchUntil(files.size(), cancelled);
    // A member is not moved implicitly on return, so without the move the lists would be copied
    // out.
    return std::move(work.result);
}

Task<BackupScanner::MatchResult> BackupScanner::matchFiles(QList<ScannedFile> files,
                                                           QList<AssetFingerprint> fingerprints, AssetIndex index)
{
    auto preparing = prepared(std::move(files), std::move(fingerprints), std::move(index));
    std::shared_ptr<GroupWork> work = co_await std::move(preparing);
    {
        // Its frame holds the work too: gone before the work is released.
        auto matched = onPool(work, work->files.size(), std::make_shared<CancelFlag>(false));
        co_await std::move(matched);
    }
    // By now the slice's task is gone and this is meant to be the last pointer, so the tables are
    // freed on the pool.
    auto releasing = resultReleasing(std::move(work));
    co_return co_await std::move(releasing);
}

Task<BackupScanner::MatchResult> BackupScanner::matchFiles(QList<ScannedFile> files,
                                                           QList<AssetFingerprint> fingerprints, AssetIndex index,
                                                           ProgressHook progress)
{
    auto preparing = prepared(std::move(files), std::move(fingerprints), std::move(index));
    std::shared_ptr<GroupWork> work = co_await std::move(preparing);
    const Flag cancelled = std::make_shared<CancelFlag>(false);
    const qsizetype size = work->files.size();
    // Each file is handed to the hook before it is matched; a slice stops
    // before the file whose hand-out brings the count to a report.
    bool headCounted = false;
    // An empty group skips the loop and goes straight to the release, leaving the running count as
    // it was.
    while (work->next < size) {
        co_await checkCancellation();
        const qsizetype start = work->next;
        // After a report the file at start has been counted already, so it must not be counted a
        // second time when it is matched.
        const qsizetype counted = headCounted ? 1 : 0;
        // From a count of 0 the first slice matches 49 files, and handing out the 50th makes the
        // count 50 and triggers a report. The next slice matches that file and 49 more. In a later
        // group starting at 120, untilReport is 30, so 29 files are matched and the report comes
        // at 150.
        const qint64 untilReport = kProgressInterval - *progress.runningCount % kProgressInterval;
        const qsizetype end = std::min<qsizetype>(size, start + counted + untilReport - 1);
        auto slice = onPool(work, end, cancelled);
        co_await std::move(slice);
        *progress.runningCount += end - start - counted;
        // Every file of the group has been counted at this point, and the remainder short of the
        // interval carries over to the next group.
        if (end == size)
            break;
        *progress.runningCount += 1;
        headCounted = true;
        // No slice is running here, so the size can be read without a lock. It covers this group's
        // matches only; the hook adds those of earlier groups.
        auto reported = progress.report(work->result.matched.size());
        co_await std::move(reported);
    }
    auto releasing = resultReleasing(std::move(work));
    co_return co_await std::move(releasing);
}

// The month itself comes first, and the year turns at both ends: January 2024 gives 2024-1,
// 2023-12 and 2024-2. With the neighbours, an asset dated just across a month boundary is still a
// candidate.
QList<std::pair<int, int>> BackupScanner::nearbyMonths(int year, int month)
{
    const std::pair<int, int> previous = month == 1 ? std::pair(year - 1, 12) : std::pair(year, month - 1);
    const std::pair<int, int> next = month == 12 ? std::pair(year + 1, 1) : std::pair(year, month + 1);
    return {{year, month}, previous, next};
}

Task<BackupScanner::MatchResult> BackupScanner::matchTimelineFiles(QList<ScannedFile> files,
                                                                   PhotoLibraryService& library,
                                                                   FingerprintCache* cache, StageCallback onStage)
{
    // Used when the caller passes no cache. It lives in the coroutine's frame, so it lasts for the
    // whole run but is not shared with a later one.
    FingerprintCache ownCache;
    FingerprintCache& fingerprintCache = cache ? *cache : ownCache;
    // About one asset per file: a cache grown by rehashes stalls the loop for tens of milliseconds.
    fingerprintCache.byAssetId.reserve(fingerprintCache.byAssetId.size() + files.size());
    // Taken before the list is moved into the grouping.
    const qint64 total = files.size();
    auto grouping = groupedByMonth(std::move(files));
    std::map<MonthKey, QList<ScannedFile>> groups = co_await std::move(grouping);
    // nearby keeps pointers to the entries while further months are added. A std::map leaves its
    // nodes where they are; a container that relocates its elements would break those pointers.
    std::map<MonthKey, LoadedMonth> loaded;
    qint64 runningCount = 0;
    MatchResult accumulated;
    // Grown a group at a time, the list would be copied whole at each step.
    accumulated.matched.reserve(total);

    for (auto& [key, groupFiles] : groups) {
        QList<const LoadedMonth*> nearby;
        for (const auto& [year, month] : nearbyMonths(key.year, key.month)) {
            // Neighbouring groups overlap, so a month is loaded once. After January's group has
            // loaded December, January and February, February's needs only March.
            auto found = loaded.find({year, month});
            if (found == loaded.end()) {
                co_await checkCancellation();
                onStage(ImportStage{ImportStage::Kind::readingPhotosLibrary});
                auto loading = loadAssets(PhotoFetchScope::timeline(year, month), library);
                QList<AssetDescriptor> assets = co_await std::move(loading);
                auto fingerprinting = fingerprintCache.fingerprintsInSlices(assets, library);
                QList<AssetFingerprint> fingerprints = co_await std::move(fingerprinting);
                found = loaded.emplace(MonthKey{year, month}, LoadedMonth{std::move(assets), std::move(fingerprints)})
                            .first;
            }
            nearby.append(&found->second);
        }
        auto gathering = candidatesOf(nearby);
        auto [candidates, index] = co_await std::move(gathering);
        const qint64 matchedBefore = accumulated.matched.size();
        // The hook refers to onStage and runningCount in this frame, which is safe because the
        // matching is awaited before the iteration ends. With 300 matches before this group and 40
        // in it so far, it reports 340 of the total.
        ProgressHook progress{&runningCount, [&onStage, matchedBefore, total](qint64 matchedSoFar) -> Task<void> {
                                  onStage(ImportStage{ImportStage::Kind::matchingAssets, matchedBefore + matchedSoFar,
                                                      total});
                                  co_await yieldToEventLoop();
                              }};
        // groupFiles is a reference into groups, so this empties the group's entry; it must not be
        // read again.
        auto matching = matchFiles(std::move(groupFiles), std::move(candidates), std::move(index), std::move(progress));
        accumulated.append(co_await std::move(matching));
    }
    // Every month's assets and fingerprints: tens of milliseconds to free on the main thread.
    auto freeing = freeOnPool(std::move(loaded));
    co_await std::move(freeing);
    logger().info("Match complete: %ld matched, %ld ambiguous, %ld unmatched", accumulated.matched.size(),
                  accumulated.ambiguous.size(), accumulated.unmatched.size());
    co_return accumulated;
}

} // namespace lv
