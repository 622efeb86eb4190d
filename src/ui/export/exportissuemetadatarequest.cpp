/*
 * Reduces a list of issues to a key that can be compared, so that repeated assets and the order of
 * the rows make no difference to which load is asked for.
 */
#include "ui/export/exportissuemetadatarequest.h"

#include <algorithm>

namespace lv {

ExportIssueMetadataRequest ExportIssueMetadataRequest::of(const std::optional<QString>& destinationId,
                                                          qint64 libraryRevision, const QList<ExportIssue>& issues)
{
    ExportIssueMetadataRequest request{destinationId, libraryRevision, {}, {}};
    QSet<QString> seen;
    for (const ExportIssue& issue : issues) {
        if (!seen.contains(issue.id.assetId)) {
            seen.insert(issue.id.assetId);
            request.assetIds.append(issue.id.assetId);
        }
        if (!issue.filename || issue.filename->trimmed().isEmpty())
            request.filenameAssetIds.insert(issue.id.assetId);
    }
    // Without this, the same assets in another row order would compare unequal.
    std::sort(request.assetIds.begin(), request.assetIds.end());
    return request;
}

} // namespace lv
