/*
 * Gathers the failed versions and the state of the services into one value for the list to show.
 * The first build reads everything from the environment and passes it to the second, which works
 * from its arguments alone: it derives the metadata request, decides notice and content, fills in
 * names and dates and sorts the issues into sections by category. The request travels with the
 * result, so the caller can load the metadata for it and build again with what was loaded.
 */
#include "ui/export/exportissuespresentation.h"

#include "app/appenvironment.h"
#include "autoexport/autosyncmanager.h"
#include "destination/exportdestinationmanager.h"
#include "photolibrary/photolibrarymanager.h"

namespace lv {

namespace {

// Sets the order of the sections. A category absent from this table would have its issues grouped
// but put in no section, so a new one must be added here as well.
constexpr AutoSyncFailureCategory kCategories[] = {
    AutoSyncFailureCategory::destinationUnavailable, AutoSyncFailureCategory::destinationPermission,
    AutoSyncFailureCategory::destinationNoSpace,     AutoSyncFailureCategory::destinationCollision,
    AutoSyncFailureCategory::assetMissing,           AutoSyncFailureCategory::resourceMissing,
    AutoSyncFailureCategory::photoKitTransient,      AutoSyncFailureCategory::iCloudTransient,
    AutoSyncFailureCategory::unknown,
};

bool isPresentName(const std::optional<QString>& name)
{
    return name && !name->trimmed().isEmpty();
}

// The issue's own name wins if it is not blank; otherwise the library's name is taken, and a blank
// one there leaves none. The date is overwritten either way, so without metadata for the asset it
// is cleared.
void complete(ExportIssue& issue, const ExportIssue::Metadata& values)
{
    const auto metadata = values.constFind(issue.id.assetId);
    const bool known = metadata != values.cend();
    if (!isPresentName(issue.filename))
        issue.filename = known && isPresentName(metadata->originalFilename) ? metadata->originalFilename
                                                                           : std::nullopt;
    issue.creationDate = known ? metadata->creationDate : std::nullopt;
}

// With no source unavailable there is no notice, even if no destination is chosen. Two sources A
// and B give a text that starts "A and B records are unavailable".
std::optional<QString> noticeFor(const std::optional<QString>& destinationId, const QStringList& unavailable)
{
    if (unavailable.isEmpty())
        return std::nullopt;
    if (!destinationId)
        return u"Choose an export destination to view its issues."_qs;
    return unavailable.join(u" and "_qs) + u" records are unavailable or unsaved. This list may be incomplete."_qs;
}

} // namespace

ExportIssuesPresentation ExportIssuesPresentation::build(const AppEnvironment& environment,
                                                         const std::optional<LoadedMetadata>& loaded)
{
    const AutoSyncManager& autoSync = *environment.autoSyncManager;
    const std::optional<QString> destinationId = environment.exportDestinationManager->identity().stableId;
    return build(destinationId, environment.photoLibraryManager->libraryRevision(),
                 ExportIssue::collectIssues(destinationId, *environment.exportRecordStore,
                                            *environment.collectionExportRecordStore,
                                            autoSync.currentRetryState(),
                                            autoSync.reducerState().destination.stableId),
                 loaded, autoSync.isEnabled(), environment.exportDestinationManager->canExport());
}

ExportIssuesPresentation ExportIssuesPresentation::build(const std::optional<QString>& destinationId,
                                                         qint64 libraryRevision, ExportIssue::Collected collected,
                                                         const std::optional<LoadedMetadata>& loaded,
                                                         bool autoExportEnabled, bool canExport)
{
    ExportIssuesPresentation made;
    // Taken before complete fills in names: afterwards filenameAssetIds would lack the assets
    // whose names were loaded, the request would no longer equal the loaded one, and the names
    // would be dropped.
    made.request = ExportIssueMetadataRequest::of(destinationId, libraryRevision, collected.issues);
    // Static so that the reference below binds to the loaded values or to a lasting empty map,
    // without a copy.
    static const ExportIssue::Metadata none;
    const ExportIssue::Metadata& values = loaded && loaded->request == made.request ? loaded->values : none;
    made.notice = noticeFor(destinationId, collected.unavailableSources);
    // One unavailable source is enough to switch Retry off for the whole list.
    made.canRetry = collected.unavailableSources.isEmpty() && autoExportEnabled && canExport;
    made.autoExportEnabled = autoExportEnabled;
    if (collected.issues.isEmpty()) {
        // Finding no issues proves nothing while a source is unavailable, so the list is then not
        // called empty.
        made.content = collected.unavailableSources.isEmpty() ? Content::empty : Content::unavailable;
        return made;
    }
    made.content = Content::issues;
    QHash<AutoSyncFailureCategory, QList<ExportIssue>> grouped;
    for (ExportIssue& issue : collected.issues) {
        complete(issue, values);
        // Read before the move below empties the issue. Issues without a retry entry join the
        // unknown category.
        const AutoSyncFailureCategory category = issue.retry ? issue.retry->category : AutoSyncFailureCategory::unknown;
        grouped[category].append(std::move(issue));
    }
    for (AutoSyncFailureCategory category : kCategories) {
        if (grouped.contains(category))
            made.sections.append({category, grouped.take(category)});
    }
    return made;
}

QString ExportIssuesPresentation::categoryTitle(AutoSyncFailureCategory category)
{
    switch (category) {
    case AutoSyncFailureCategory::destinationUnavailable:
        return u"Destination Unavailable"_qs;
    case AutoSyncFailureCategory::destinationPermission:
        return u"Destination Permission"_qs;
    case AutoSyncFailureCategory::destinationNoSpace:
        return u"Destination Out of Space"_qs;
    case AutoSyncFailureCategory::destinationCollision:
        return u"Destination File Conflict"_qs;
    case AutoSyncFailureCategory::assetMissing:
        return u"Asset Missing"_qs;
    case AutoSyncFailureCategory::resourceMissing:
        return u"Resource Unavailable"_qs;
    case AutoSyncFailureCategory::photoKitTransient:
        return u"Photo Library Transient"_qs;
    case AutoSyncFailureCategory::iCloudTransient:
        return u"Cloud / Network"_qs;
    case AutoSyncFailureCategory::unknown:
        break;
    }
    return u"Other"_qs;
}

QString ExportIssuesPresentation::categorySymbol(AutoSyncFailureCategory category)
{
    switch (category) {
    case AutoSyncFailureCategory::destinationUnavailable:
    case AutoSyncFailureCategory::destinationPermission:
    case AutoSyncFailureCategory::destinationNoSpace:
    case AutoSyncFailureCategory::destinationCollision:
        return u"externaldrive.badge.exclamationmark"_qs;
    case AutoSyncFailureCategory::assetMissing:
    case AutoSyncFailureCategory::resourceMissing:
        return u"photo.badge.exclamationmark"_qs;
    case AutoSyncFailureCategory::photoKitTransient:
        return u"photo.stack"_qs;
    case AutoSyncFailureCategory::iCloudTransient:
        return u"icloud.slash"_qs;
    case AutoSyncFailureCategory::unknown:
        break;
    }
    return u"questionmark.circle"_qs;
}

ExportIssuesPresentation::Tint ExportIssuesPresentation::categoryTint(AutoSyncFailureCategory category)
{
    switch (category) {
    case AutoSyncFailureCategory::destinationUnavailable:
    case AutoSyncFailureCategory::photoKitTransient:
    case AutoSyncFailureCategory::iCloudTransient:
        return Tint::orange;
    case AutoSyncFailureCategory::unknown:
        return Tint::secondary;
    // Five categories land here: destination permission, space and collision, missing asset and
    // missing resource. A new category would turn red too, without a compiler warning.
    default:
        return Tint::red;
    }
}

} // namespace lv
