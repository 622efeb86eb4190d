/*
 * Chooses file names for the versions of one asset in two stages. A stem search first tries
 * numbered candidates until the names built on one are neither claimed nor on disk.
 * prepareVersion() then builds a slot from that group stem, or from a library file name when there
 * is none, and resolves it to a path. The search reserves nothing, so a stem is good only as long
 * as the folder and the claims stay as they were when read.
 */
#include "pipeline/variantnameplanner.h"

#include "model/destination/exportdestinationerror.h"
#include "model/records/originalcompanionnames.h"
#include "model/runs/variantbytesource.h"
#include "persistence/files/filenameclaims.h"
#include "persistence/files/sanitizedpathcomponent.h"
#include "persistence/reconciliation/reconciliationfilechecker.h"
#include "pipeline/exporterror.h"
#include "platform/core/pathnames.h"
#include "platform/fs/syscalls.h"

#include <QSet>

#include <functional>

namespace lv {

namespace {

using Slot = ExportDestinationResolver::Slot;
using Policy = Slot::CollisionPolicy;

// An empty extension adds no dot, so "IMG" stays "IMG" and does not become "IMG.".
QString withExtension(const QString& name, const QString& extension)
{
    return extension.isEmpty() ? name : name + u'.' + extension;
}

// Any item counts, a dangling symbolic link included: the commit could not take its name.
bool itemExists(const QString& path)
{
    struct stat status {};
    return sys::statPath(path, false, status) == 0;
}

bool isClaimed(const QString& name, const VariantNamePlanner::Claims& claims)
{
    return FilenameClaims<int>::isClaimedBeyond(name, claims.folder, claims.own);
}

// Claims and disk are both asked, since a recorded name may have no file and a file no record.
// Claims go first, which spares the disk query for a claimed name.
bool isFree(const QString& folder, const QString& name, const VariantNamePlanner::Claims& claims)
{
    return !isClaimed(name, claims) && !itemExists(pathInFolder(folder, name));
}

QString numberedStem(const QString& stem, int number)
{
    return number == 0 ? stem : stem + QStringLiteral(" (%1)").arg(number);
}

// Every stem below the last number is tested; the last one is taken unchecked.
QString searchStem(const QString& stem, const std::function<bool(const QString& candidate)>& isUsable)
{
    // With a last number of 9999 this tests the bare stem and (1) to (9998), which bounds the disk
    // queries in a crowded folder.
    for (int number = 0; number < VariantNamePlanner::kLastStemNumber; ++number) {
        const QString candidate = numberedStem(stem, number);
        if (isUsable(candidate))
            return candidate;
    }
    return numberedStem(stem, VariantNamePlanner::kLastStemNumber);
}

Slot suffixSlot(const QString& folder, const QString& base, const QString& ext)
{
    return {folder, withExtension(base, ext), Policy::suffix(base, ext)};
}

// The fixed name of an original beside its group: taken names are errors, never renumbered.
void checkPairedOriginal(const VariantNamePlanner::VersionQuery& query, const QString& name,
                         const VariantNamePlanner::Claims& claims)
{
    // A file left by this version's own interrupted commit is no obstacle, but a claim on the name
    // still is. The disk is checked first, so a name both on disk and claimed is reported as on
    // disk.
    if (itemExists(pathInFolder(query.folder, name)) && query.interruptedFilename != name)
        throw ExportError::pairedOriginalOnDisk(name);
    if (isClaimed(name, claims))
        throw ExportError::pairedOriginalRecorded(name);
}

} // namespace

VariantNamePlanner::VariantNamePlanner(ExportDestinationResolver resolver)
    : m_resolver(resolver)
{
}

QString VariantNamePlanner::baseName(const QString& name, const VolumeLimits& limits)
{
    return limits.portableNamesOnly ? sanitizedPathComponent(name) : name;
}

QString VariantNamePlanner::planGroupStem(const GroupStemQuery& query, const Claims& claims) const
{
    // Without the shown extension the group's names cannot be built, so the stem goes back
    // untested. This also guarantees a value for the dereference of shownExtension below.
    if (query.includesOriginalCompanion && !query.shownExtension)
        return query.stem;
    QSet<QString> interrupted;
    for (const QString& name : query.interruptedFilenames)
        interrupted.insert(FilenameClaims<int>::claimKey(name));
    const auto free = [&](const QString& name) {
        // The file on disk is the asset's own here, so only the claims can rule the name out.
        if (interrupted.contains(FilenameClaims<int>::claimKey(name)))
            return !isClaimed(name, claims);
        return isFree(query.folder, name, claims);
    };
    // One taken name rejects the stem for the whole group. With stem IMG, shown JPG, main HEIC and
    // paired MOV, the names IMG.JPG, IMG_orig.HEIC, IMG.MOV and IMG_orig.MOV must all be free,
    // otherwise "IMG (1)" is tried for all four.
    return searchStem(query.stem, [&](const QString& candidate) {
        const QString original = candidate + kOriginalMarker;
        if (query.includesOriginalCompanion) {
            if (!free(withExtension(candidate, *query.shownExtension))
                || !free(withExtension(original, query.mainExtension)))
                return false;
            return !query.pairedExtension
                || (free(withExtension(candidate, *query.pairedExtension))
                    && free(withExtension(original, *query.pairedExtension)));
        }
        if (!free(withExtension(candidate, query.mainExtension)))
            return false;
        return !query.pairedExtension || free(withExtension(candidate, *query.pairedExtension));
    });
}

QString VariantNamePlanner::planPairedStem(const QString& stem, const QString& originalExtension,
                                           const QString& folder, const Claims& claims) const
{
    // The number goes before the marker, as in "IMG (1)_orig.HEIC". A taken "IMG.HEIC" does not
    // matter to this search.
    return searchStem(stem, [&](const QString& candidate) {
        return isFree(folder, withExtension(candidate + kOriginalMarker, originalExtension), claims);
    });
}

VariantNamePlanner::PreparedVariant VariantNamePlanner::prepareVersion(const VersionQuery& query,
                                                                       const Claims& claims) const
{
    const Slot slot = slotFor(query, claims);
    // The version's own file under its recorded name keeps that name, numbered slot or not.
    if (const QString own = pathInFolder(query.folder, slot.filename);
        query.interruptedFilename == slot.filename && !isClaimed(slot.filename, claims) && itemExists(own))
        return {slot, own, true};
    const QString path = m_resolver.resolve(slot, claims.folder, claims.own);
    // The resolver may settle on another name than the slot's, so the interrupted name is compared
    // with the one actually in the path.
    const QString resolvedName = path.mid(path.lastIndexOf(u'/') + 1);
    const bool interrupted = query.interruptedFilename == resolvedName && itemExists(path);
    return {slot, path, interrupted};
}

Slot VariantNamePlanner::slotFor(const VersionQuery& query, const Claims& claims) const
{
    const QString sourceName = lastPathComponent(query.sourceFilename);
    const QString extension = pathExtension(sourceName);
    const bool isOriginal = isOriginalSide(query.variant);
    Slot slot;
    if (query.groupStem && isOriginal) {
        const QString name = origFileName(*query.groupStem, query.namesOriginalAsCompanion, extension);
        // Checked before the name is joined to the folder for the disk query.
        if (!ReconciliationFileChecker::isValidPathComponent(name))
            throw ExportDestinationError::invalidRelativePath(name);
        checkPairedOriginal(query, name, claims);
        return {query.folder, name, Policy::refuse(*query.groupStem)};
    }
    // The group stem is used without baseName(), so any mapping for the volume has to happen
    // before it gets here.
    if (query.groupStem) {
        const QString name = appendingPathExtension(*query.groupStem, sourceName);
        slot = suffixSlot(query.folder, deletingPathExtension(name), pathExtension(name));
    } else if (isOriginal) {
        slot = suffixSlot(query.folder, baseName(deletingPathExtension(sourceName), query.limits), extension);
    } else {
        // An edit without a group stem is named after the original's file but keeps its own
        // extension: original IMG_1.HEIC and source render.jpg give IMG_1.jpg. If no original is
        // found, the source's own name serves.
        const auto original = originalByteSource(query.resources, query.asset.mediaType);
        const QString named = original ? lastPathComponent(original->originalFilename) : sourceName;
        slot = suffixSlot(query.folder, baseName(deletingPathExtension(named), query.limits), extension);
    }
    if (!ReconciliationFileChecker::isValidPathComponent(slot.filename))
        throw ExportDestinationError::invalidRelativePath(slot.filename);
    return slot;
}

} // namespace lv
