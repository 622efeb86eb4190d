/*
 * Finds a path for an export file whose name is free both in the records' claims and on the disk,
 * and recovers the stem that an asset's recorded files already share. The path search walks
 * numbered candidates and tests them against the claims and then the file system, whose errors it
 * may throw. The stem lookup works from the record and the resource list alone and asks the disk
 * nothing. No name is reserved here, so one found free can be taken before the file is written.
 */
#include "destination/exportdestinationresolver.h"

#include "model/records/originalcompanionnames.h"
#include "model/records/parsedoriginalcandidate.h"
#include "model/runs/variantbytesource.h"
#include "persistence/files/fileioservice.h"
#include "persistence/files/filenameclaims.h"
#include "platform/core/text.h"
#include "platform/fs/syscalls.h"

#include <cerrno>

namespace lv {

namespace {

QString withExtension(const QString& name, const QString& extension)
{
    // Without an extension no dot is added: "IMG_1" stays "IMG_1" and does not become "IMG_1.".
    return extension.isEmpty() ? name : name + u'.' + extension;
}

bool isDone(const ExportVariantRecord& record)
{
    return record.status == ExportStatus::done;
}

// A file an interrupted commit put in place is the group's as much as a finished one.
bool isInterrupted(const ExportVariantRecord& record)
{
    return record.wasInterrupted();
}

// A missing record and one that `holds` rejects give the same empty answer, so the caller simply
// goes on to its next choice.
std::optional<QString> recordedFilename(const ExportRecord& record, ExportVariant variant,
                                        bool (*holds)(const ExportVariantRecord&))
{
    const auto it = record.variants.constFind(variant);
    if (it == record.variants.constEnd() || !holds(*it))
        return std::nullopt;
    return it->filename;
}

QString stemOfOriginal(const QString& original, const AssetDescriptor& asset,
                       const QList<ResourceDescriptor>& resources)
{
    const auto primary = originalByteSource(resources, asset.mediaType);
    // A recorded name equal to the library's own is only stripped of its extension, even if it
    // would also parse as a candidate with a shorter stem. Both sides are normalised first, as the
    // same accented name can be stored composed or decomposed.
    if (primary && nfc(original) == nfc(primary->originalFilename))
        return deletingPathExtension(original);
    if (const auto parsed = ParsedOriginalCandidate::parse(original))
        return parsed->groupStem;
    return deletingPathExtension(original);
}

} // namespace

QString ExportDestinationResolver::resolve(const Slot& slot, const ClaimCounts& claims,
                                           const ClaimCounts& ownClaims) const
{
    const QString folder = slot.directory.endsWith(u'/') ? slot.directory : slot.directory + u'/';
    const auto* suffix = std::get_if<Slot::CollisionPolicy::Suffix>(&slot.policy.value());
    if (!suffix)
        return folder + slot.filename;
    // With base "IMG_1" and ext "JPG" the candidates are "IMG_1.JPG", "IMG_1 (1).JPG", "IMG_1
    // (2).JPG" and so on. Each pass tests the name built by the pass before, so the last one tests
    // number 9999 and leaves 10000 as the untested result.
    QString filename = withExtension(suffix->base, suffix->ext);
    for (int number = 1; number <= kMaximumCollisionNumber; ++number) {
        if (!isTaken(folder + filename, filename, claims, ownClaims))
            break;
        filename = withExtension(suffix->base + QStringLiteral(" (%1)").arg(number), suffix->ext);
    }
    return folder + filename;
}

// The claims first, so that a claimed name costs no look at the disk; then a file
// no record knows (one the user copied in) is skipped like a claimed name. Only a
// missing item frees a name; any other answer of the disk is the version's failure.
bool ExportDestinationResolver::isTaken(const QString& path, const QString& filename, const ClaimCounts& claims,
                                        const ClaimCounts& ownClaims)
{
    if (FilenameClaims<int>::isClaimedBeyond(filename, claims, ownClaims))
        return true;
    struct stat status {};
    const int error = sys::statPath(path, false, status);
    if (error == 0)
        return true;
    if (error != ENOENT && error != ENOTDIR)
        throw FileIOService::posixError(error, path);
    return false;
}

std::optional<QString> ExportDestinationResolver::existingStem(const std::optional<ExportRecord>& record,
                                                               const AssetDescriptor& asset,
                                                               const QList<ResourceDescriptor>& resources) const
{
    if (!record)
        return std::nullopt;
    // The state outweighs the version: a finished original lends its stem before an interrupted
    // edited file does. Within one state the edited file goes first, and its name without the
    // extension is the stem as it stands.
    for (const auto holds : {isDone, isInterrupted}) {
        if (const auto edited = recordedFilename(*record, ExportVariant::edited, holds))
            return deletingPathExtension(*edited);
        if (const auto original = recordedFilename(*record, ExportVariant::original, holds))
            return stemOfOriginal(*original, asset, resources);
    }
    return std::nullopt;
}

} // namespace lv
