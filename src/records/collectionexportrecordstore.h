/*
 * Declares the in-memory store of collection export records and the hooks through which its base
 * class drives it. CollectionRecordTraits hands RecordStoreCore the snapshot, operation and
 * prepared-load types, so the base can work without knowing about placements. A whole history
 * comes in through installPreparedLoad and a single change through applyMutation, while
 * currentHistory hands out the state to be saved. Records, placements and the maps derived from
 * them sit together in m_history. Readers choose between the stored accessors, which return that
 * state as it stands, and the visible ones, which respect a pending configuration.
 */
#pragma once

#include "model/library/assetdescriptor.h"
#include "model/library/photocollectiondescriptor.h"
#include "model/records/monthstatussummary.h"
#include "model/records/placementsummary.h"
#include "model/records/scopedexportrecord.h"
#include "model/runs/exportversionselection.h"
#include "model/selection/libraryselection.h"
#include "records/collectionimportbatch.h"
#include "records/collectionpreparedload.h"
#include "records/collectionsidebarstatus.h"
#include "records/recordstorecore.h"

#include <QSet>

namespace lv {

// The compile-time contract with RecordStoreCore: the base names these aliases, messages and
// functions through its template argument, so renaming or retyping one breaks the base and not
// just this class.
struct CollectionRecordTraits {
    using History = CollectionSnapshot;
    using Op = CollectionLogOp;
    using PreparedLoad = CollectionPreparedLoad;

    static constexpr auto kCorruptSnapshotMessage =
        "Collection records snapshot at %{private,mask.hash}s failed to decode; store transitioning to .failed.";
    static constexpr auto kDiscardedLoadMessage = "Discarded a collection history load that a newer configure replaced";

    // The result carries derived maps as well as the plain snapshot, so the costly indexing can be
    // finished before the store takes the load over.
    static PreparedLoad makePreparedLoad(const History& snapshot, const Logger& logger);
    // Snapshot and operations are separate inputs because the log holds what happened after the
    // snapshot; with no snapshot the operations start from empty maps.
    static History replay(std::optional<History> snapshot, const QList<Op>& ops, const Logger& logger);
};

// The collection history of the current destination: per placement, the
// variant records of every asset, with the counts, candidates and file-name
// claims the sidebar, the grid and the name planner read. Never holds a
// timeline placement.
class CollectionExportRecordStore : public RecordStoreCore<CollectionRecordTraits> {
    Q_OBJECT
    Q_PROPERTY(qint64 gridPlacementsRevision READ gridPlacementsRevision NOTIFY gridPlacementsRevisionChanged)

public:
    using RecordBody = CollectionRecordBody;
    using Snapshot = CollectionSnapshot;
    using LogOp = CollectionLogOp;
    using ClaimFolder = CollectionClaimFolder;
    using TileRecordKey = CollectionTileRecordKey;
    using CollectionKey = lv::CollectionKey;
    using PlacementCounts = lv::PlacementCounts;
    using SidebarStatus = CollectionSidebarStatus;
    using ImportBatch = CollectionImportBatch;
    using PreparedLoad = CollectionPreparedLoad;
    using Claims = CollectionHistory::Claims;
    using Placements = CollectionHistory::Placements;
    using RecordBodies = CollectionHistory::RecordBodies;
    using Candidates = CollectionHistory::Candidates;
    using Descriptors = QList<PhotoCollectionDescriptor>;

    // Says which variant should have a file and where. The first three fields identify the record
    // and are copied into a MissingVariant when the file turns out to be gone; the path serves
    // only the disk check.
    struct CompletedVariantProbe {
        QString placementId;
        QString assetId;
        QString variantKey;
        QString path;
        friend bool operator==(const CompletedVariantProbe&, const CompletedVariantProbe&) = default;
    };

    // A done variant whose file is gone.
    struct MissingVariant {
        QString placementId;
        QString assetId;
        QString variantKey;
        friend bool operator==(const MissingVariant&, const MissingVariant&) = default;
    };

    // What a final commit records about the variant it committed.
    struct CommittedVariant {
        ExportPlacement placement;
        QString assetId;
        ExportVariant variant = ExportVariant::original;
        std::optional<QString> subfolder;
        bool originalBackedUp = false;
    };

    static constexpr auto kEditedFallbackError = "Edited resource unavailable; original backed up as _orig";

    explicit CollectionExportRecordStore(RecordStoreEnvironment environment, QObject* parent = nullptr);
    static Labels collectionLabels();

    qint64 gridPlacementsRevision() const { return m_gridPlacementsRevision; }
    // The accessors in this group return references into m_history without asking whether a
    // configuration is pending. A caller that keeps the data past the next mutation, or hands it
    // to another thread, has to copy it, as the reconciliation does.
    const Placements& storedPlacements() const { return m_history.placements; }
    const RecordBodies& storedRecordBodies() const { return m_history.records; }
    // A placement whose last record was deleted has no entry here, so look it up with a default
    // instead of expecting a key for each stored placement.
    const QHash<QString, PlacementCounts>& placementCounts() const { return m_history.counts; }
    // A collection can map to an empty inner hash after its placement moved to another collection,
    // so finding the key does not prove that a candidate exists.
    const Candidates& placementCandidates() const { return m_history.candidates; }
    const Claims& storedFilenameClaims() const { return m_history.claims; }
    // Empty while a configuration is pending.
    const RecordBodies& visibleRecordBodies() const;
    PlacementSummary placementSummary(const ExportPlacement& placement) const;
    // Ready, with every submitted append of the record file flushed.
    bool isReadyAndFlushed() const;

    // False, with the routing-bug log, for a timeline placement.
    bool acceptsPlacement(const ExportPlacement& placement) const;

    // Mutations, inside an open admission.
    void markVariantInProgress(const QString& assetId, const ExportPlacement& placement, ExportVariant variant,
                               const QString& filename, const std::optional<QString>& subfolder);
    void removeVariantRecord(const QString& assetId, const ExportPlacement& placement, ExportVariant variant);
    void clearInProgressVariant(const QString& assetId, const ExportPlacement& placement, ExportVariant variant);
    // Takes the variants as one list and reports through the two references, which
    // CollectionSide::removeMissing passes straight on from its own caller.
    void removeMissingVariants(const QList<MissingVariant>& missing, qint64& prunedVariants, qint64& prunedRecords);
    void markVariantExported(const QString& filename, const CommittedVariant& committed);
    void commitVariantResults(const QString& filename, const std::shared_ptr<Context>& context,
                              const CommittedVariant& committed);
    // The two actions of completeFinalCommit for one committed variant; the store's holds the store weakly.
    std::pair<CommitAction, CommitAction> finalCommitActions(const CommittedVariant& committed,
                                                             const std::shared_ptr<Context>& context);

    // Queries; while a configuration is pending they answer as for an empty history.
    std::optional<ExportPlacement> placement(const QString& id) const;
    std::optional<ScopedExportRecord> scopedRecord(const QString& assetId, const ExportPlacement& placement) const;
    // Returns the counts by value, so a name planner can keep them while later mutations change
    // the live claims.
    std::pair<Claims::ClaimCounts, Claims::ClaimCounts> filenameClaims(const ExportPlacement& placement,
                                                                       const std::optional<QString>& subfolder,
                                                                       std::optional<ExportVariant> variant,
                                                                       const QString& assetId) const;
    bool isExported(const AssetDescriptor& asset, const ExportPlacement& placement, ExportVersionSelection selection,
                    bool livePhotosPaired) const;
    MonthStatusSummary gridSummary(const QList<AssetDescriptor>& assets, const ExportPlacement& placement,
                                   ExportVersionSelection selection, bool livePhotosPaired) const;
    // Throws ReconciliationVerificationError.
    QList<CompletedVariantProbe> completedVariantProbes(const QString& root,
                                                        const std::optional<QString>& placementId) const;
    // The same over copies of the history, for any thread.
    static QList<CompletedVariantProbe> completedVariantProbes(const RecordBodies& visible,
                                                               const Placements& placements, const QString& root,
                                                               const std::optional<QString>& placementId);

    // Sidebar rows.
    SidebarStatus* sidebarStatus(const PhotoCollectionDescriptor& descriptor);
    void setSidebarDescriptors(const Descriptors& roots);
    void refreshSidebarStatuses();
    SidebarStatus::Value sidebarValue(const PhotoCollectionDescriptor& descriptor) const;
    qint64 folderExportedCount(const Descriptors& descriptors) const;
    std::optional<ExportPlacement> resolvePlacement(const LibrarySelection& selection,
                                                    const Descriptors& descriptors) const;

signals:
    void gridPlacementsRevisionChanged();
    // The records of these tiles changed: they re-read.
    void tileRecordsChanged(const QSet<lv::CollectionTileRecordKey>& keys);

protected:
    // Leaves out counts, candidates and claims, because CollectionHistory::fromMaps can rebuild
    // them from these two maps. Copying is cheap, since Qt containers share their data until one
    // side writes.
    Snapshot currentHistory() const override { return {1, m_history.placements, m_history.records}; }
    // Takes the load by value so the history can be moved in whole. Its derived maps were built
    // from the same records, so replacing only part of m_history would leave them out of step.
    void installPreparedLoad(PreparedLoad load) override;
    void applyMutation(const LogOp& op) override;
    void publishTileChanges(bool allTiles) override;

private:
    QMap<QString, ExportVariantRecord> visibleVariants(const QString& placementId, const QString& assetId) const;
    void upsertOrDelete(const QString& placementId, const QString& assetId,
                        const QMap<QString, ExportVariantRecord>& variants);
    QList<ExportPlacement> candidatesFor(const CollectionKey& key) const;
    qint64 doneCount(const std::optional<ExportPlacement>& placement) const;
    void bumpGridPlacementsRevision();
    void publishSidebarStatuses();

    // Change it through CollectionHistory::apply or replace it as a whole. Writing to the
    // placements or records directly would leave counts, candidates and claims describing the old
    // data.
    CollectionHistory m_history;
    // A set, so a tile touched several times before the next publication is held once: two
    // operations on the same asset and placement leave one key.
    QSet<TileRecordKey> m_pendingTiles;
    bool m_placementsChanged = false;
    qint64 m_gridPlacementsRevision = 0;
    QHash<QString, PhotoCollectionDescriptor> m_sidebarDescriptors;
    // The hash holds plain pointers and does not delete them; removing an entry leaves its object
    // alive.
    QHash<QString, SidebarStatus*> m_sidebarStatuses;
    bool m_isPublishingSidebarChanges = false;
};

} // namespace lv
