/*
 * Gathers the metadata of the requested assets in slices, yielding to the event loop between them
 * so that a long list does not hold it up. The result is complete or nothing, never a partial set.
 */
#include "ui/export/exportissuemetadataload.h"

#include "photolibrary/photolibrarymanager.h"
#include "platform/async/cancellation.h"
#include "platform/async/yieldtoeventloop.h"

namespace lv {

Task<std::optional<ExportIssue::Metadata>> ExportIssueMetadataLoad::run(QPointer<PhotoLibraryManager> library,
                                                                        ExportIssueMetadataRequest request)
{
    ExportIssue::Metadata values;
    co_await yieldToEventLoop();
    int loaded = 0;
    for (const QString& assetId : request.assetIds) {
        // Asked for every asset, because the library may go or the task be cancelled during a
        // yield.
        if (!library || co_await isCancelled())
            co_return std::nullopt;
        ExportIssue::AssetMetadata metadata;
        if (const std::optional<AssetDescriptor> asset = library->asset(assetId))
            metadata.creationDate = asset->creationDate;
        if (request.filenameAssetIds.contains(assetId)) {
            if (const std::optional<AssetDetails> details = library->assetDetails(assetId))
                metadata.originalFilename = details->originalFilename;
        }
        // An asset the library does not find still gets an entry, with its fields left at their
        // defaults.
        values.insert(assetId, metadata);
        if (++loaded % kSlice == 0)
            co_await yieldToEventLoop();
    }
    if (!request.assetIds.isEmpty())
        co_await yieldToEventLoop();
    // Catches a cancellation that came during the last yield.
    if (co_await isCancelled())
        co_return std::nullopt;
    co_return values;
}

} // namespace lv
