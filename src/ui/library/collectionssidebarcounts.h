#pragma once

#include "model/library/photocollectiondescriptor.h"
#include "model/library/photofetchscope.h"
#include "platform/async/task.h"

#include <QHash>
#include <QList>
#include <QString>

namespace lv {

class PhotoLibraryService;

// One collection to count: its id and the assets counted for it.
struct CollectionCountRequest {
    QString id;
    PhotoFetchScope scope;
    friend bool operator==(const CollectionCountRequest&, const CollectionCountRequest&) = default;
};

// The collections sidebar's count stage: what to count, counting it a few at a time,
// and how the new counts replace the shown ones. Main thread.
namespace CollectionsSidebarCounts {

inline constexpr int kWidth = 8;

// Albums and shared albums with an identifier, depth first in tree order; folders
// through their children.
void collectCountRequests(const QList<PhotoCollectionDescriptor>& nodes, QList<CollectionCountRequest>& requests);
// Every folder, nested ones too, gets the sum of the albums anywhere below it, each counted once.
void aggregateFolderCounts(const QList<PhotoCollectionDescriptor>& nodes, QHash<QString, qint64>& counts);
// Per request in order: this run's count, else the one shown before, else none; collections
// gone from the list drop out.
QHash<QString, qint64> mergedCounts(const QList<CollectionCountRequest>& requests,
                                    const QHash<QString, qint64>& counted, const QHash<QString, qint64>& shown);
// The library's cached counts, at most `width` in flight, the next one started as
// one finishes; a failed count gives none, and once cancelled no further count starts.
Task<QHash<QString, qint64>> count(PhotoLibraryService& service, QList<CollectionCountRequest> requests,
                                   int width = kWidth);

} // namespace CollectionsSidebarCounts

} // namespace lv
