#pragma once

#include "model/records/exportplacement.h"
#include "model/records/exportstorescope.h"
#include "model/records/exportvariant.h"
#include "model/records/exportvariantreason.h"
#include "model/records/exportvariantrecord.h"
#include "platform/async/task.h"
#include "platform/core/date.h"
#include "records/collectionexportrecordstore.h"
#include "records/exportplacementresolver.h"
#include "records/exportrecordstore.h"
#include "records/withadmittedmutation.h"

#include <QHash>
#include <QMap>

#include <optional>
#include <type_traits>
#include <utility>

namespace lv {

// Sends every per-asset record read, failure write, name-claim query, flush and
// clean-up wait to the store that owns the placement: the timeline store for
// timeline placements, the collection store for all others. Holds nothing of its
// own, so every answer reflects the stores as they are. Main thread.
class RecordStoreRouter {
public:
    using VariantRecords = QMap<ExportVariant, ExportVariantRecord>;
    using ClaimCounts = QHash<QString, int>;

    // A file of the same asset and version already exported under another placement.
    struct ReuseSource {
        ExportPlacement placement;
        QString filename;
        std::optional<QString> subfolder;
        friend bool operator==(const ReuseSource&, const ReuseSource&) = default;
    };

    RecordStoreRouter(ExportRecordStore& timelineStore, CollectionExportRecordStore& collectionStore);

    ExportRecordStore& timelineStore() const { return m_timeline; }
    CollectionExportRecordStore& collectionStore() const { return m_collections; }

    // Every record write of an export job: the body gets the scope's store and runs
    // inside its admission, refused with CancellationError when that store changed
    // while pending clean-ups ran. The body is called with either store type.
    template <class Body>
    Task<void> withRecordStore(ExportStoreScope scope, Body body)
    {
        static_assert(std::is_void_v<std::invoke_result_t<Body&, ExportRecordStore&>>);
        return readRecordStore(scope, std::move(body));
    }
    // The same, handing back the body's value.
    template <class Body>
    auto readRecordStore(ExportStoreScope scope, Body body) -> Task<std::invoke_result_t<Body&, ExportRecordStore&>>
    {
        static_assert(std::is_same_v<std::invoke_result_t<Body&, ExportRecordStore&>,
                                     std::invoke_result_t<Body&, CollectionExportRecordStore&>>);
        if (scope == ExportStoreScope::collection)
            return withAdmittedMutation(m_collections, [&store = m_collections, body = std::move(body)]() mutable {
                return body(store);
            });
        return withAdmittedMutation(m_timeline, [&store = m_timeline, body = std::move(body)]() mutable {
            return body(store);
        });
    }

    VariantRecords variantRecords(const QString& assetId, const ExportPlacement& placement) const;
    void clearInProgressVariant(const QString& assetId, const ExportPlacement& placement, ExportVariant variant);
    // Unlike the stores' own wait, neither checkpoints nor waits for the admission.
    Task<void> awaitCancellationCleanups();
    // Throws the owning store's failure unchanged.
    Task<void> flushRecords(const ExportPlacement& placement);
    // Keeps the file name and subfolder of an earlier attempt.
    void markVariantFailed(const QString& assetId, const ExportPlacement& placement, ExportVariant variant,
                           const std::optional<QString>& lastError, const std::optional<ExportVariantReason>& reason,
                           Date at);
    // A done file under another placement to copy from; a recorded location that
    // could lead outside its folder is skipped with an error line.
    std::optional<ReuseSource> reuseSource(const QString& assetId, ExportVariant variant,
                                           const ExportPlacement& excluding) const;
    // The name an interrupted earlier attempt in the same placement was recorded under.
    std::optional<QString> interruptedFilename(const QString& assetId, const ExportPlacement& placement,
                                               ExportVariant variant, const QString& relativePath,
                                               const std::optional<QString>& subfolder) const;
    // The folder's claim counts and the asset's own names in it; throws
    // TimelinePlacementWithoutMonthError for a timeline placement without a month.
    std::pair<ClaimCounts, ClaimCounts> filenameClaims(const ExportPlacement& placement,
                                                       const std::optional<QString>& subfolder,
                                                       const QString& assetId,
                                                       std::optional<ExportVariant> variant) const;
    // Whether another file of the folder holds the candidate's name.
    bool isNameClaimed(const QString& candidate, const ExportPlacement& placement,
                       const std::optional<QString>& subfolder, const QString& assetId, ExportVariant variant) const;
    // False until every append of the collection store has been flushed.
    bool isCollectionVariantDone(const QString& placementId, const QString& assetId, ExportVariant variant) const;
    std::optional<QString> configuredDestinationId(const ExportPlacement& placement) const;

private:
    static bool isTimeline(const ExportPlacement& placement)
    {
        return placement.kind == ExportPlacement::Kind::timeline;
    }
    std::optional<ReuseSource> timelineReuseSource(const QString& assetId, ExportVariant variant) const;
    std::optional<ReuseSource> collectionReuseSource(const QString& assetId, ExportVariant variant,
                                                     const QString& excludedId) const;
    static bool isSafeReuseSource(const ReuseSource& source, const Logger& logger);
    std::optional<ExportVariantRecord> collectionVariant(const QString& placementId, const QString& assetId,
                                                         ExportVariant variant) const;

    ExportRecordStore& m_timeline;
    CollectionExportRecordStore& m_collections;
    ExportPlacementResolver m_placements;
};

} // namespace lv
