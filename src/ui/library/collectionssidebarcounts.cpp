/*
 * Works out the photo counts shown in the collections sidebar. collectCountRequests() flattens the
 * tree into requests, count() runs them against the library, mergedCounts() fills gaps from the
 * counts already shown, and aggregateFolderCounts() derives folder sums from album counts. The
 * sums need the album counts in the hash first. The functions keep no state; callers pass the
 * trees and hashes in.
 */
#include "ui/library/collectionssidebarcounts.h"

#include "photolibrary/photolibraryservice.h"
#include "platform/async/cancellation.h"
#include "platform/async/taskgroup.h"

#include <optional>
#include <vector>

namespace lv::CollectionsSidebarCounts {

namespace {

using Counted = std::pair<QString, std::optional<qint64>>;

Task<Counted> countOne(PhotoLibraryService& service, CollectionCountRequest request)
{
    // Requests beyond the width wait their turn, so this check on starting lets a cancelled run
    // pass through the rest without asking the library.
    if (co_await isCancelled())
        co_return Counted{request.id, std::nullopt};
    try {
        Task<qint64> counting = service.cachedAssetCount(request.scope);
        co_return Counted{request.id, co_await std::move(counting)};
    } catch (const std::exception&) {
        // A failure becomes a missing value here, so one unreadable collection doesn't cost the
        // others their counts.
        co_return Counted{request.id, std::nullopt};
    }
}

} // namespace

void collectCountRequests(const QList<PhotoCollectionDescriptor>& nodes, QList<CollectionCountRequest>& requests)
{
    for (const PhotoCollectionDescriptor& node : nodes) {
        switch (node.kind) {
        case PhotoCollectionDescriptor::Kind::album:
            if (node.localIdentifier)
                requests.append({node.id, PhotoFetchScope::album(*node.localIdentifier)});
            break;
        case PhotoCollectionDescriptor::Kind::sharedAlbum:
            if (node.localIdentifier)
                requests.append({node.id, PhotoFetchScope::sharedAlbum(*node.localIdentifier)});
            break;
        case PhotoCollectionDescriptor::Kind::folder:
            // A folder gets no request of its own, since its number is summed from albums later.
            collectCountRequests(node.children, requests);
            break;
        case PhotoCollectionDescriptor::Kind::favorites:
            break;
        }
    }
}

void aggregateFolderCounts(const QList<PhotoCollectionDescriptor>& nodes, QHash<QString, qint64>& counts)
{
    for (const PhotoCollectionDescriptor& node : nodes) {
        if (node.kind != PhotoCollectionDescriptor::Kind::folder)
            continue;
        aggregateFolderCounts(node.children, counts);
        qint64 sum = 0;
        // Sums the albums directly instead of adding nested folders' sums, so none is counted
        // twice. Albums counted 5 and 7 plus one still uncounted give 12. The "album:" key must
        // match the ids of album nodes, or the lookup yields 0.
        for (const QString& album : PhotoCollectionDescriptor::albumIdentifiers(node.children))
            sum += counts.value(QStringLiteral("album:") + album, 0);
        counts.insert(node.id, sum);
    }
}

// With requests a and b, counted {a: 4} and shown {a: 3, b: 9, c: 2}, the result is {a: 4, b: 9}.
// Folder sums drop out too, as folders have no request, and must be aggregated again.
QHash<QString, qint64> mergedCounts(const QList<CollectionCountRequest>& requests,
                                    const QHash<QString, qint64>& counted, const QHash<QString, qint64>& shown)
{
    QHash<QString, qint64> merged;
    for (const CollectionCountRequest& request : requests) {
        if (const auto found = counted.constFind(request.id); found != counted.cend())
            merged.insert(request.id, *found);
        else if (const auto before = shown.constFind(request.id); before != shown.cend())
            merged.insert(request.id, *before);
    }
    return merged;
}

Task<QHash<QString, qint64>> count(PhotoLibraryService& service, QList<CollectionCountRequest> requests, int width)
{
    std::vector<Task<Counted>> tasks;
    tasks.reserve(std::size_t(requests.size()));
    for (const CollectionCountRequest& request : std::as_const(requests))
        tasks.push_back(countOne(service, request));
    Task<QList<Counted>> counting = whenAll(std::move(tasks), width);
    const QList<Counted> results = co_await std::move(counting);
    QHash<QString, qint64> counts;
    for (const auto& [id, value] : results) {
        // Leaving failed ones out, rather than storing 0, is what lets mergedCounts() fall back to
        // the earlier number.
        if (value)
            counts.insert(id, *value);
    }
    co_return counts;
}

} // namespace lv::CollectionsSidebarCounts
