#pragma once

#include "model/library/assetdescriptor.h"
#include "model/records/exportrecord.h"
#include "model/records/exportrecordmutation.h"
#include "model/records/monthstatussummary.h"
#include "model/runs/exportversionselection.h"
#include "persistence/reconciliation/completedfilecheck.h"
#include "persistence/recordlog/exportrecordsnapshot.h"
#include "records/recordstorecore.h"
#include "records/sidebarmonthstate.h"
#include "records/timelinepreparedload.h"

#include <QSet>

namespace lv {

struct TimelineRecordTraits {
    using History = ExportRecordSnapshot;
    using Op = ExportRecordMutation;
    using PreparedLoad = TimelinePreparedLoad;

    static constexpr auto kCorruptSnapshotMessage =
        "Timeline records snapshot at %{private,mask.hash}s failed to decode; store transitioning to .failed.";
    static constexpr auto kDiscardedLoadMessage = "Discarded a timeline history load that a newer configure replaced";

    static PreparedLoad makePreparedLoad(const History& snapshot, const Logger& logger);
    static History replay(std::optional<History> snapshot, const QList<Op>& mutations, const Logger& logger);
};

// The timeline history of the current destination: one record per asset, filed
// by year and month, with the month counters the sidebar and grid read.
class ExportRecordStore : public RecordStoreCore<TimelineRecordTraits> {
    Q_OBJECT

public:
    using MonthKey = TimelineMonthKey;
    using MonthCounters = TimelineMonthCounters;
    using ClaimFolder = TimelineClaimFolder;
    using SidebarMonthState = lv::SidebarMonthState;
    using PreparedLoad = TimelinePreparedLoad;
    using Claims = FilenameClaims<ClaimFolder>;

    struct CompletedVariantProbe {
        QString assetId;
        ExportVariant variant = ExportVariant::original;
        QString path;
        friend bool operator==(const CompletedVariantProbe&, const CompletedVariantProbe&) = default;
    };

    // What a final commit records about the variant it committed.
    struct CommittedVariant {
        QString assetId;
        ExportVariant variant = ExportVariant::original;
        int year = 0;
        int month = 0;
        QString relPath;
        std::optional<QString> subfolder;
        bool originalBackedUpForEdited = false;
    };

    static constexpr auto kEditedFallbackError = "Edited resource unavailable; original backed up as _orig";

    explicit ExportRecordStore(RecordStoreEnvironment environment, QObject* parent = nullptr);
    static Labels timelineLabels();

    // Queries; while a configuration is pending they answer as for an empty history.
    std::optional<ExportRecord> record(const QString& id) const;
    TimelineHistory::Records visibleRecords() const;
    const TimelineHistory::Records& storedRecords() const { return m_history.records; }
    const Claims& filenameClaims() const { return m_history.claims; }
    const MonthCounters& monthCounters(int year, int month) const;
    bool tileVariantState(const AssetDescriptor& asset, ExportVersionSelection selection, bool pairedVideos) const;
    bool isAssetExported(const AssetDescriptor& asset, ExportVersionSelection selection, bool livePhotosPaired) const;
    MonthStatusSummary tileExportSummary(const QList<AssetDescriptor>& assets, ExportVersionSelection selection,
                                         bool pairedVideos) const;
    // The same summary when the exported tiles among the assets are already counted.
    MonthStatusSummary tileExportSummary(const QList<AssetDescriptor>& assets, qint64 exportedCount) const;
    // The one month rule, for the sidebar's month rows too.
    qint64 monthExportedCount(const MonthCounters& counters, qint64 totalCount, qint64 adjustedCount,
                              ExportVersionSelection selection, bool pairedVideos) const;
    qint64 yearExportedCount(int year, const QHash<int, qint64>& monthTotals,
                             const QHash<int, std::optional<qint64>>& monthAdjustedCounts,
                             ExportVersionSelection selection, bool pairedVideos) const;

    SidebarMonthState* sidebarMonthState(int year, int month);
    // Brings the sidebar states of the months changed since the last refresh up to date.
    void refreshSidebarMonths();

    // Mutations, inside an open admission.
    void removeVariantRecord(const QString& assetId, ExportVariant variant);
    void clearInProgressVariant(const QString& assetId, ExportVariant variant);
    void markVariantExported(const QString& filename, const CommittedVariant& committed);
    void commitVariantResults(const QString& filename, const std::shared_ptr<Context>& context,
                              const CommittedVariant& committed);
    void removeMissingVariants(const QList<CompletedVariantProbe>& probes, qint64& prunedVariants,
                               qint64& prunedRecords);
    // The two actions of completeFinalCommit for one committed variant; the store's holds the store weakly.
    std::pair<CommitAction, CommitAction> finalCommitActions(const CommittedVariant& committed,
                                                             const std::shared_ptr<Context>& context);

    // Expected paths of the done variants; throws ReconciliationVerificationError.
    static QList<CompletedVariantProbe> completedVariantProbes(const TimelineHistory::Records& records,
                                                               const QString& root, std::optional<int> year,
                                                               std::optional<int> month);
    // The done variants' file names by folder, the months of a whole history grouped on a
    // few threads; throws ReconciliationVerificationError.
    static CompletedFileCheck::NamesByFolder completedFilesByFolder(const TimelineHistory::Records& records,
                                                                    const QString& root, std::optional<int> year,
                                                                    std::optional<int> month);

signals:
    // The records of these assets changed: their tiles re-read.
    void tileAssetsChanged(const QSet<QString>& assetIds);

protected:
    ExportRecordSnapshot currentHistory() const override { return {m_history.records}; }
    void installPreparedLoad(PreparedLoad load) override;
    void applyMutation(const ExportRecordMutation& mutation) override;
    void refreshDerivedObservers() override { refreshSidebarMonths(); }
    void publishTileChanges(bool allTiles) override;

private:
    ExportRecord visibleRecordOrNew(const QString& assetId) const;

    TimelineHistory m_history;
    QSet<QString> m_pendingTileAssets;
    QHash<MonthKey, SidebarMonthState*> m_sidebarMonths;
    // The months whose counters changed since the sidebar states were refreshed; all
    // of them after a new history was installed.
    QSet<MonthKey> m_staleSidebarMonths;
    bool m_allSidebarMonthsStale = false;
};

} // namespace lv
