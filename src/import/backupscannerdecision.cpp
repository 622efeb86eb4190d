/*
 * Decides which one of several assets with a fitting name a backup file really is, and which of an
 * asset's resources a file stands for. decideMatch weighs the creation date first, then the exact
 * byte size when several dates fit, and opens the media for pixel size or duration only when the
 * date does not settle it. variantResources picks the resources whose sizes may be compared for a
 * given export variant. Doubt ends as ambiguous and not as a guess, while an accepted asset still
 * has to be present in the index.
 */
#include "import/backupscanner.h"

#include "model/records/originalcompanionnames.h"
#include "model/records/parsedoriginalcandidate.h"
#include "platform/media/mediaprobe.h"

#include <algorithm>
#include <cmath>

namespace lv {

namespace {

// The least distance allowed either way between the file's modification date and the asset's
// creation date.
constexpr double kDateWindowSeconds = 1.0;

// A volume that keeps dates to 2 seconds (FAT) moves the date that was set by up to that.
bool withinWindow(const BackupScanner::ScannedFile& file, const BackupScanner::AssetFingerprint& candidate)
{
    // The coarser of the two limits wins. A file 1.5 seconds off its asset fails at a resolution
    // of 1 second or less, but passes when the volume keeps dates to 2 seconds. If either date is
    // missing the result is false.
    const double window = std::max(kDateWindowSeconds, static_cast<double>(file.dateResolutionSeconds));
    return file.modificationDate && candidate.creationDate
        && std::abs(file.modificationDate->secondsSince(*candidate.creationDate)) <= window;
}

BackupScanner::SingleMatchOutcome accept(const BackupScanner::ScannedFile& file,
                                         const BackupScanner::AssetFingerprint& candidate,
                                         const BackupScanner::AssetIndex& index, ExportVariant variant)
{
    // The fingerprint and the index come as separate arguments. An identifier that the index lacks
    // gives unmatched, since there is no asset to put into the match.
    const auto found = index.constFind(candidate.localIdentifier);
    if (found == index.cend())
        return BackupScanner::SingleMatchOutcome::unmatched();
    return BackupScanner::SingleMatchOutcome::matched({file, *found, variant});
}

BackupScanner::SingleMatchOutcome acceptSole(const BackupScanner::ScannedFile& file,
                                             const BackupScanner::Candidates& kept,
                                             const BackupScanner::AssetIndex& index, ExportVariant variant)
{
    // None left and several left both give ambiguous, not unmatched: the name did fit some asset,
    // but the evidence does not single one out.
    if (kept.size() != 1)
        return BackupScanner::SingleMatchOutcome::ambiguous();
    return accept(file, *kept.front(), index, variant);
}

QString lowerStem(const QString& filename)
{
    return deletingPathExtension(filename.toLower());
}

QString lowerExtension(const QString& filename)
{
    return pathExtension(filename).toLower();
}

// Keeps the order of the list, so a caller that takes the first entry gets the first fitting one.
template <class Keep>
QList<BackupScanner::ResourceFingerprint> resourcesWhere(const QList<BackupScanner::ResourceFingerprint>& resources,
                                                         Keep keep)
{
    QList<BackupScanner::ResourceFingerprint> kept;
    for (const BackupScanner::ResourceFingerprint& resource : resources) {
        if (keep(resource))
            kept.append(resource);
    }
    return kept;
}

// The resources an "_orig" companion names by its group or canonical stem.
QList<BackupScanner::ResourceFingerprint> byOrigStem(const QList<BackupScanner::ResourceFingerprint>& resources,
                                                     const ParsedOriginalCandidate& parsed,
                                                     const QString* extension)
{
    // A null extension means that any extension will do. The paired video lookup uses that, while
    // the lookup of originals insists on the file's own extension.
    const QString group = parsed.groupStem.toLower();
    const QString canonical = parsed.canonicalOriginalStem.toLower();
    return resourcesWhere(resources, [&](const BackupScanner::ResourceFingerprint& resource) {
        const QString stem = lowerStem(resource.filename);
        return (stem == group || stem == canonical)
            && (!extension || lowerExtension(resource.filename) == *extension);
    });
}

} // namespace

// Expects candidates that a name rule has already chosen. The cheap evidence, dates and sizes from
// the listing, is used before consistencyFilter, which has to open the file. The result is matched
// or ambiguous, or unmatched if the accepted asset is not in the index.
BackupScanner::SingleMatchOutcome BackupScanner::decideMatch(const ScannedFile& file, const Candidates& candidates,
                                                             const AssetIndex& index, ExportVariant variant)
{
    // Even a sole candidate needs support: a name such as IMG_0001.JPG can recur. Outside the date
    // window it is accepted only if pixel size or duration agrees, and otherwise the file is
    // ambiguous.
    if (candidates.size() == 1) {
        if (withinWindow(file, *candidates.front()))
            return accept(file, *candidates.front(), index, variant);
        return acceptSole(file, consistencyFilter(file, candidates), index, variant);
    }
    // Without a file date no candidate can be in the window, so the content is the one thing left
    // to compare.
    if (!file.modificationDate)
        return acceptSole(file, consistencyFilter(file, candidates), index, variant);
    Candidates inWindow;
    for (const AssetFingerprint* candidate : candidates) {
        if (withinWindow(file, *candidate))
            inWindow.append(candidate);
    }
    if (inWindow.size() == 1)
        return accept(file, *inWindow.front(), index, variant);
    // When no date fits, all candidates go to the content test, not just the near ones; an edited
    // or copied file can have lost its date.
    if (inWindow.isEmpty())
        return acceptSole(file, consistencyFilter(file, candidates), index, variant);
    // Several assets can share a second, as in a burst. With edits aside, originals of 2000000 and
    // 2100000 bytes are told apart by a file of exactly 2100000 bytes; if both had that size, the
    // file would stay ambiguous.
    const std::optional<Candidates> bySize = sizeFilter(file, inWindow, variant);
    if (!bySize)
        return SingleMatchOutcome::ambiguous();
    return acceptSole(file, *bySize, index, variant);
}

// Returns nullopt when the file's size is unknown and an empty list when no candidate has that
// size. decideMatch reports both as ambiguous.
std::optional<BackupScanner::Candidates> BackupScanner::sizeFilter(const ScannedFile& file,
                                                                   const Candidates& candidates, ExportVariant variant)
{
    if (!file.fileSize)
        return std::nullopt;
    const qint64 size = static_cast<qint64>(*file.fileSize);
    Candidates kept;
    for (const AssetFingerprint* candidate : candidates) {
        const QList<ResourceFingerprint> resources = variantResources(file, *candidate, variant);
        // The size must be equal to the byte, and one fitting resource is enough. Only resources
        // of the requested variant are looked at, so an edit's size cannot vouch for an original.
        if (std::any_of(resources.cbegin(), resources.cend(),
                        [size](const ResourceFingerprint& resource) { return resource.fileSize == size; }))
            kept.append(candidate);
    }
    return kept;
}

// The file is opened at most once, before the loop, and by its extension it is read as an image,
// as a video or not at all. A candidate stays if any one of date, pixel size or duration agrees.
BackupScanner::Candidates BackupScanner::consistencyFilter(const ScannedFile& file, const Candidates& candidates)
{
    std::optional<QSize> pixelSize;
    double duration = 0;
    if (imageExtensions().contains(file.fileExtension))
        pixelSize = imagePixelSize(file.url);
    else if (videoExtensions().contains(file.fileExtension))
        duration = videoDuration(file.url);
    Candidates kept;
    for (const AssetFingerprint* candidate : candidates) {
        // Width and height may be swapped: a file of 4032 by 3024 fits an asset of 3024 by 4032,
        // since a rotation can be stored as an orientation tag and not in the pixels.
        const bool sameSize = pixelSize
            && ((candidate->pixelWidth == pixelSize->width() && candidate->pixelHeight == pixelSize->height())
                || (candidate->pixelWidth == pixelSize->height() && candidate->pixelHeight == pixelSize->width()));
        // A duration of 0 means unknown. Without the first test an unreadable video would agree
        // with every candidate whose own duration is at most 1 second, photos included.
        const bool sameDuration = duration > 0 && std::abs(duration - candidate->duration) <= 1.0;
        if (withinWindow(file, *candidate) || sameSize || sameDuration)
            kept.append(candidate);
    }
    return kept;
}

// Parsing and lower-casing are done here once, so that testing many candidates for one file does
// not repeat them.
BackupScanner::FileNames::FileNames(const ScannedFile& file)
    : parsed(ParsedOriginalCandidate::parse(file.filename))
    , name(file.filename.toLower())
    , base(file.baseFilename.toLower())
{
}

// Builds the names anew at each call. Code that tests many candidates for one file should make a
// FileNames and use the overload below.
QList<BackupScanner::ResourceFingerprint> BackupScanner::variantResources(const ScannedFile& file,
                                                                         const AssetFingerprint& fingerprint,
                                                                         ExportVariant variant)
{
    return variantResources(file, FileNames(file), fingerprint, variant);
}

// The comparisons rely on file.fileExtension being lower case already, since only the resource's
// side is lowered.
QList<BackupScanner::ResourceFingerprint> BackupScanner::variantResources(const ScannedFile& file,
                                                                         const FileNames& names,
                                                                         const AssetFingerprint& fingerprint,
                                                                         ExportVariant variant)
{
    const std::optional<ParsedOriginalCandidate>& parsed = names.parsed;
    const QString& name = names.name;
    const auto named = [&name](const ResourceFingerprint& resource) { return resource.filename.toLower() == name; };
    const auto ofExtension = [&file](const ResourceFingerprint& resource) {
        return lowerExtension(resource.filename) == file.fileExtension;
    };
    switch (variant) {
    case ExportVariant::original: {
        if (parsed) {
            // A companion's own name differs from the resource's, so it is looked up by stem. If
            // no original has that stem and extension, the plain name is tried, because a photo's
            // real name can happen to parse as a companion.
            QList<ResourceFingerprint> byStem = byOrigStem(fingerprint.originalResources, *parsed, &file.fileExtension);
            if (!byStem.isEmpty())
                return byStem;
        }
        // The base name is compared too, so a file that got a collision suffix on export still
        // finds the resource it was named after.
        return resourcesWhere(fingerprint.originalResources, [&](const ResourceFingerprint& resource) {
            const QString resourceName = resource.filename.toLower();
            return resourceName == name || resourceName == names.base;
        });
    }
    case ExportVariant::edited:
        // Edits are told by extension alone. The file can carry the original's name, so the edit
        // resource's own name is no guide.
        return resourcesWhere(fingerprint.editedResources, ofExtension);
    case ExportVariant::originalPairedVideo: {
        if (parsed) {
            QList<ResourceFingerprint> byStem = byOrigStem(fingerprint.pairedVideoResources, *parsed, nullptr);
            if (!byStem.isEmpty())
                return byStem;
        }
        return resourcesWhere(fingerprint.pairedVideoResources, named);
    }
    case ExportVariant::editedPairedVideo: {
        // When no edited paired video has the extension, the unedited paired video of the same
        // name stands in. Callers that must tell the two apart cannot rely on this list alone.
        QList<ResourceFingerprint> edited = resourcesWhere(fingerprint.editedPairedVideoResources, ofExtension);
        if (!edited.isEmpty())
            return edited;
        return resourcesWhere(fingerprint.pairedVideoResources, named);
    }
    }
    // Reached only by a value outside the enumerators handled above.
    return {};
}

const QSet<QString>& BackupScanner::imageExtensions()
{
    // Entries are lower case and have no dot, the form in which fileExtension is looked up.
    static const QSet<QString> extensions{
        QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("heic"), QStringLiteral("heif"),
        QStringLiteral("png"), QStringLiteral("tiff"), QStringLiteral("tif"),  QStringLiteral("gif"),
        QStringLiteral("bmp"), QStringLiteral("webp"), QStringLiteral("dng"),  QStringLiteral("raw"),
        QStringLiteral("cr2"), QStringLiteral("cr3"),  QStringLiteral("nef"),  QStringLiteral("arw"),
        QStringLiteral("orf"), QStringLiteral("rw2"),
    };
    return extensions;
}

const QSet<QString>& BackupScanner::videoExtensions()
{
    static const QSet<QString> extensions{
        QStringLiteral("mov"), QStringLiteral("mp4"), QStringLiteral("m4v"), QStringLiteral("avi"),
        QStringLiteral("mkv"), QStringLiteral("3gp"), QStringLiteral("mts"),
    };
    return extensions;
}

// A failed probe or a size that is not positive gives nullopt, so an unreadable image lends a
// candidate no support but does not stop the run.
std::optional<QSize> BackupScanner::imagePixelSize(const QString& path)
{
    try {
        const QSize size = MediaProbe::imagePixelSize(path);
        if (size.width() > 0 && size.height() > 0)
            return size;
    } catch (const Error&) {
    }
    return std::nullopt;
}

// Errors, NaN, infinity and negative values all become 0, which consistencyFilter reads as
// unknown.
double BackupScanner::videoDuration(const QString& path)
{
    try {
        const double seconds = MediaProbe::videoDuration(path);
        return std::isfinite(seconds) && seconds > 0 ? seconds : 0;
    } catch (const Error&) {
        return 0;
    }
}

} // namespace lv
