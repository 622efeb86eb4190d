#include "destination/exportdestinationresolver.h"

#include "model/originalcompanionnames.h"
#include "model/parsedoriginalcandidate.h"
#include "model/variantbytesource.h"
#include "persistence/filenameclaims.h"
#include "platform/core/text.h"
#include "platform/fs/syscalls.h"

#include <cerrno>

namespace lv {

namespace {

QString withExtension(const QString& name, const QString& extension)
{
    return extension.isEmpty() ? name : name + u'.' + extension;
}

std::optional<QString> doneFilename(const ExportRecord& record, ExportVariant variant)
{
    const auto it = record.variants.constFind(variant);
    if (it == record.variants.constEnd() || it->status != ExportStatus::done)
        return std::nullopt;
    return it->filename;
}

} // namespace

QString ExportDestinationResolver::resolve(const Slot& slot, const ClaimCounts& claims,
                                           const ClaimCounts& ownClaims) const
{
    const QString folder = slot.directory.endsWith(u'/') ? slot.directory : slot.directory + u'/';
    const auto* suffix = std::get_if<Slot::CollisionPolicy::Suffix>(&slot.policy.value());
    if (!suffix)
        return folder + slot.filename;
    QString filename = withExtension(suffix->base, suffix->ext);
    for (int number = 1; number <= kMaximumCollisionNumber; ++number) {
        if (!isTaken(folder + filename, filename, claims, ownClaims))
            break;
        filename = withExtension(suffix->base + QStringLiteral(" (%1)").arg(number), suffix->ext);
    }
    return folder + filename;
}

// The disk first: a file no record knows (one the user copied in) is skipped like a claimed name.
bool ExportDestinationResolver::isTaken(const QString& path, const QString& filename, const ClaimCounts& claims,
                                        const ClaimCounts& ownClaims)
{
    struct stat status {};
    const int error = sys::statPath(path, true, status);
    if (error != ENOENT && error != ENOTDIR)
        return true;
    return FilenameClaims<int>::isClaimedBeyond(filename, claims, ownClaims);
}

std::optional<QString> ExportDestinationResolver::existingStem(const std::optional<ExportRecord>& record,
                                                               const AssetDescriptor& asset,
                                                               const QList<ResourceDescriptor>& resources) const
{
    if (!record)
        return std::nullopt;
    if (const auto edited = doneFilename(*record, ExportVariant::edited))
        return deletingPathExtension(*edited);
    const auto original = doneFilename(*record, ExportVariant::original);
    if (!original)
        return std::nullopt;
    const auto primary = originalByteSource(resources, asset.mediaType);
    if (primary && nfc(*original) == nfc(primary->originalFilename))
        return deletingPathExtension(*original);
    if (const auto parsed = ParsedOriginalCandidate::parse(*original))
        return parsed->groupStem;
    return deletingPathExtension(*original);
}

} // namespace lv
