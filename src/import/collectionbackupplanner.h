#pragma once

#include "import/scannedcollections.h"
#include "model/library/photocollectiondescriptor.h"
#include "model/records/exportplacement.h"
#include "records/collectionimportbatch.h"

#include <QHash>
#include <QSet>

namespace lv {

class ExportPlacementResolver;

// A scanned folder adopted as a collection's export folder.
struct CollectionAdoption {
    ExportPlacement placement;
    QString folderPath;
    QList<BackupScanner::MatchedExportFile> matched;
};

struct CollectionPlan {
    QList<CollectionAdoption> adoptions;
    // Collection paths, ascending.
    QStringList unrecognizedFolders;
};

// Which scanned collection folders hold the earlier exports of which library
// collections, and the record batches the collection store imports for them.
class CollectionBackupPlanner {
public:
    CollectionBackupPlanner() = delete;

    using Root = ScannedCollectionDirectory::Root;
    using Tree = QList<PhotoCollectionDescriptor>;
    using Placements = QList<ExportPlacement>;

    struct Target {
        enum class Kind { album, sharedAlbum, favorites };
        Kind kind = Kind::favorites;
        QString collectionId;

        static Target album(const QString& id) { return {Kind::album, id}; }
        static Target sharedAlbum(const QString& id) { return {Kind::sharedAlbum, id}; }
        static Target favorites() { return {Kind::favorites, {}}; }
        // "0" for Favorites, "1" and the id for an album, "2" and the id for a shared album.
        QString sortKey() const;

        friend bool operator==(const Target&, const Target&) = default;
    };

    // A scanned folder that may hold a collection's earlier export.
    struct Candidate {
        Target target;
        QString folderPath;
        ExportPlacement placement;
        // The folder's files, then those of its attached "videos" folder.
        QList<BackupScanner::ScannedFile> files;
        bool isSaved = false;
        bool isResolverChoice = false;

        friend bool operator==(const Candidate&, const Candidate&) = default;
    };

    struct FolderNameMatch {
        enum class Kind { numbered, exact, unrelated };
        Kind kind = Kind::unrelated;
        qint64 number = 0;

        friend bool operator==(const FolderNameMatch&, const FolderNameMatch&) = default;
    };

    struct Score {
        Candidate candidate;
        QList<BackupScanner::MatchedExportFile> matched;
    };

    struct Claim {
        Score score;
        qint64 matched = 0;
        qint64 considered = 0;
    };

    using Adoption = CollectionAdoption;

    using Plan = CollectionPlan;

    using TargetCounts = QHash<Target, int>;
    using FolderCounts = QHash<QString, int>;

    static QString collectionPath(Root root, const QStringList& components);
    // Both names folded.
    static FolderNameMatch matchFolderName(const QString& name, const QString& base);
    static QList<Candidate> candidates(const QList<ScannedCollectionDirectory>& directories, const Tree& tree,
                                       const Placements& storedPlacements, bool caseSensitive,
                                       const ExportPlacementResolver& resolver);

    static Plan plan(const QList<Score>& scores, const QList<ScannedCollectionDirectory>& directories,
                     const Placements& storedPlacements, bool caseSensitive);
    static std::optional<Claim> claim(const Score& score, const TargetCounts& targetCounts,
                                      const FolderCounts& folderCounts);
    static bool skipsMatchThreshold(const Candidate& candidate, const TargetCounts& targetCounts,
                                    const FolderCounts& folderCounts);
    static bool claimPrecedes(const Claim& a, const Claim& b);
    static QList<Claim> tieGroup(const Claim& head, const QList<Claim>& claims);
    static QList<Claim> resolveTie(const QList<Claim>& group);
    // None when a matched file has no size.
    static std::optional<QSet<QString>> contentSignatures(const Score& score);
    static QStringList unrecognizedFolders(const QList<ScannedCollectionDirectory>& directories,
                                           const QSet<QString>& adoptedPaths, const Placements& storedPlacements,
                                           bool caseSensitive);
    static CollectionImportBatch records(const Adoption& adoption, Date exportDate);
};

size_t qHash(const CollectionBackupPlanner::Target& target, size_t seed = 0);

} // namespace lv
