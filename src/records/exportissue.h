#pragma once

#include "model/autoexport/autosyncretryscopekey.h"
#include "model/autoexport/autosyncretrystate.h"
#include "model/autoexport/retryentry.h"
#include "model/records/exportrecord.h"
#include "model/records/exportvariant.h"
#include "model/records/exportvariantreason.h"
#include "platform/core/date.h"
#include "records/collectionexportrecordstore.h"
#include "records/exportrecordstore.h"

#include <QHash>
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <optional>

namespace lv {

// One failed version of an asset in the current destination's history, as the
// Export Issues list shows it. Rebuilt from the stores whenever the view needs it.
struct ExportIssue {
    struct Source {
        enum class Kind { collection, timeline };
        Kind kind = Kind::timeline;
        // Set for collection rows only.
        QString placementId;

        static Source collection(const QString& placementId) { return {Kind::collection, placementId}; }
        static Source timeline() { return {Kind::timeline, {}}; }
        friend bool operator==(const Source&, const Source&) = default;
    };

    struct Key {
        Source source;
        QString assetId;
        // As stored; need not name a known variant.
        QString variantRaw;
        friend bool operator==(const Key&, const Key&) = default;
    };

    // Asset details from the photo library, where the view has them.
    struct AssetMetadata {
        std::optional<Date> creationDate;
        std::optional<QString> originalFilename;
        friend bool operator==(const AssetMetadata&, const AssetMetadata&) = default;
    };

    struct Collected {
        QList<ExportIssue> issues;
        // "Timeline", then "Collections", for each source that cannot be shown.
        QStringList unavailableSources;
    };

    struct RetryTarget {
        AutoSyncRetryScopeKey scopeKey;
        ExportVariant variant = ExportVariant::original;
        RetryEntry entry;
        friend bool operator==(const RetryTarget&, const RetryTarget&) = default;
    };

    using Metadata = QHash<QString, AssetMetadata>;

    Key id;
    QString destinationId;
    QString scopeLabel;
    std::optional<AutoSyncRetryScopeKey> scopeKey;
    QString message;
    std::optional<ExportVariantReason> reason;
    std::optional<Date> failedAt;
    std::optional<RetryEntry> retry;
    std::optional<QString> filename;
    std::optional<Date> creationDate;

    // The list for one destination. A view that shows it rebuilds it on the stores'
    // stateChanged, configuredDestinationIdChanged, configurationPendingChanged and
    // mutationCounterChanged, and when the retry state or the destination changes.
    static Collected collectIssues(const std::optional<QString>& destinationId, const ExportRecordStore& timelineStore,
                                   const CollectionExportRecordStore& collectionStore,
                                   const AutoSyncRetryState& retryEntries,
                                   const std::optional<QString>& retryDestinationId);
    static QList<ExportIssue> buildIssues(const QString& destinationId, const TimelineHistory::Records& timelineRecords,
                                          const CollectionExportRecordStore::RecordBodies& collectionRecords,
                                          const CollectionExportRecordStore::Placements& placements,
                                          const AutoSyncRetryState& retryEntries,
                                          const std::optional<QString>& retryDestinationId, const Metadata& metadata);

    // Newest failures first, rows without a date last.
    bool sortsBefore(const ExportIssue& other) const;
    QString detailLine(const QLocale& locale) const;
    // "Original", "Edited", "Live Photo video", "Edited Live Photo video" or "Unknown version".
    static QString versionLabel(const QString& variantRaw);
    bool reasonPreventsRetry() const;
    bool canRetry() const;
    // What a retry of this row acts on, taken from the current list; nothing
    // when the row changed since it was shown.
    std::optional<RetryTarget> retryTarget(const QList<ExportIssue>& current) const;
    bool matchesIgnoringAssetDetails(const ExportIssue& other) const;

    friend bool operator==(const ExportIssue&, const ExportIssue&) = default;
};

size_t qHash(const ExportIssue::Source& source, size_t seed = 0);
size_t qHash(const ExportIssue::Key& key, size_t seed = 0);

} // namespace lv
