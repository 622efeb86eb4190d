#pragma once

#include "persistence/files/filenameclaims.h"
#include "platform/core/logger.h"
#include "records/collectionclaimfolder.h"
#include "records/collectionkey.h"
#include "records/collectionlogop.h"
#include "records/collectionsnapshot.h"
#include "records/collectiontilerecordkey.h"
#include "records/placementcounts.h"

#include <QHash>

#include <optional>

namespace lv {

// The collection history with what is derived from it: counts per placement,
// the placements indexed by their collection, and the file names each folder
// holds. They change only together.
struct CollectionHistory {
    using Placements = CollectionSnapshot::Placements;
    using RecordBodies = CollectionSnapshot::RecordBodies;
    using Candidates = QHash<CollectionKey, QHash<QString, ExportPlacement>>;
    using Claims = FilenameClaims<CollectionClaimFolder>;

    // What one operation changed, for the next publication.
    struct Change {
        bool placementsChanged = false;
        std::optional<CollectionTileRecordKey> tile;
    };

    Placements placements;
    RecordBodies records;
    QHash<QString, PlacementCounts> counts;
    Candidates candidates;
    Claims claims;

    static CollectionHistory fromMaps(Placements placements, RecordBodies records, const Logger& logger);

    // Keeps the derived maps in step with the one asset or placement the operation touches.
    Change apply(const CollectionLogOp& op, const Logger& logger);

    std::optional<CollectionRecordBody> body(const QString& placementId, const QString& assetId) const;

    // One replayed line; the same rules hold for a live mutation.
    static void applyLogOp(const CollectionLogOp& op, Placements& placements, RecordBodies& records,
                           const Logger& logger);
    // The snapshot without timeline placements, the log on top, then leftovers of an interrupted run failed.
    static CollectionSnapshot replay(std::optional<CollectionSnapshot> snapshot, const QList<CollectionLogOp>& ops,
                                     const Logger& logger);
    static void markInterruptedVariants(RecordBodies& records);

private:
    void addBody(const QString& placementId, const CollectionRecordBody& body, int delta);
};

} // namespace lv
