#pragma once

#include "export/importcoordinating.h"
#include "import/resourcenameset.h"
#include "model/library/assetdescriptor.h"
#include "model/library/photofetchscope.h"
#include "model/library/resourcedescriptor.h"
#include "model/records/exportvariant.h"
#include "model/records/parsedoriginalcandidate.h"
#include "persistence/reconciliation/backupdirectoryreading.h"
#include "platform/async/task.h"
#include "platform/core/date.h"
#include "platform/core/error.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QSize>
#include <QStringList>
#include <QString>

#include <atomic>
#include <functional>
#include <optional>
#include <utility>

namespace lv {

class Logger;
class MatchCandidates;
class PhotoLibraryService;
struct ScannedCollectionDirectory;
struct ScannedCollections;
struct CollectionPlan;
struct ExportPlacement;
struct PhotoCollectionDescriptor;

// The subtrees of "Collections" (ScannedCollectionDirectory::Root).
enum class CollectionRoot { favorites, albums, sharedAlbums };

// Reading an existing backup and telling which library asset and version each
// of its files holds. Blocking members run off the main thread; the ones that
// read the library run on it.
class BackupScanner {
public:
    BackupScanner() = delete;

    using ImportStage = ImportCoordinating::Stage;
    using StageCallback = std::function<void(const ImportStage&)>;
    // Set from the main thread when the task that started a blocking step is cancelled.
    using CancelFlag = std::atomic<bool>;

    struct ScannedFile {
        QString url;
        // 0 for a file of a collection folder.
        int year = 0;
        int month = 0;
        QString filename;
        // The name less a collision suffix, extension as listed.
        QString baseFilename;
        bool hasCollisionSuffix = false;
        // Lower case.
        QString fileExtension;
        std::optional<Date> modificationDate;
        // How finely the file's volume keeps dates, in whole seconds; 0 where finer.
        int dateResolutionSeconds = 0;
        std::optional<quint64> fileSize;
        // "videos" inside a month folder.
        std::optional<QString> subfolder;

        friend bool operator==(const ScannedFile&, const ScannedFile&) = default;
    };

    struct MatchedExportFile {
        ScannedFile file;
        AssetDescriptor asset;
        ExportVariant variant = ExportVariant::original;

        friend bool operator==(const MatchedExportFile&, const MatchedExportFile&) = default;
    };

    struct SingleMatchOutcome {
        enum class Kind { matched, ambiguous, unmatched };
        Kind kind = Kind::unmatched;
        std::optional<MatchedExportFile> match;

        static SingleMatchOutcome matched(MatchedExportFile match) { return {Kind::matched, std::move(match)}; }
        static SingleMatchOutcome ambiguous() { return {Kind::ambiguous, std::nullopt}; }
        static SingleMatchOutcome unmatched() { return {Kind::unmatched, std::nullopt}; }
        friend bool operator==(const SingleMatchOutcome&, const SingleMatchOutcome&) = default;
    };

    // Every file given to a matching lands in exactly one list.
    struct MatchResult {
        QList<MatchedExportFile> matched;
        QList<ScannedFile> ambiguous;
        QList<ScannedFile> unmatched;

        void add(const ScannedFile& file, SingleMatchOutcome outcome);
        void append(MatchResult&& other);
    };

    struct ResourceFingerprint {
        QString filename;
        std::optional<qint64> fileSize;

        friend bool operator==(const ResourceFingerprint&, const ResourceFingerprint&) = default;
    };

    struct NamesAndStems {
        ResourceNameSet names;
        ResourceNameSet stems;
    };

    struct AssetFingerprint {
        QString localIdentifier;
        AssetMediaType mediaType = AssetMediaType::unknown;
        std::optional<Date> creationDate;
        qint64 pixelWidth = 0;
        qint64 pixelHeight = 0;
        double duration = 0;
        bool hasAdjustments = false;
        // From the paired-video resources, not from the descriptor's flag.
        bool isLivePhoto = false;
        QList<ResourceFingerprint> originalResources;
        QList<ResourceFingerprint> editedResources;
        QList<ResourceFingerprint> pairedVideoResources;
        QList<ResourceFingerprint> editedPairedVideoResources;
        ResourceNameSet originalResourceFilenamesLowercased;
        ResourceNameSet originalResourceStemsLowercased;
        ResourceNameSet pairedVideoResourceFilenamesLowercased;
        ResourceNameSet pairedVideoResourceStemsLowercased;

        // Main thread: lists the asset's resources.
        static AssetFingerprint of(const AssetDescriptor& asset, PhotoLibraryService& library);
        // From resources already listed.
        static AssetFingerprint of(const AssetDescriptor& asset, const QList<ResourceDescriptor>& resources);
    };

    // One per import, main thread only: each asset is fingerprinted once.
    class FingerprintCache {
    public:
        // The assets' fingerprints in their order; each asset's resources are listed once per cache.
        QList<AssetFingerprint> fingerprints(const QList<AssetDescriptor>& assets, PhotoLibraryService& library);
        // The same a slice at a time, yielding to the event loop in between: a
        // month lists thousands of resource sets.
        Task<QList<AssetFingerprint>> fingerprintsInSlices(QList<AssetDescriptor> assets,
                                                           PhotoLibraryService& library);

        QHash<QString, AssetFingerprint> byAssetId;

    private:
        const AssetFingerprint& fingerprint(const AssetDescriptor& asset, PhotoLibraryService& library);
    };

    using AssetIndex = QHash<QString, AssetDescriptor>;
    using Candidates = QList<const AssetFingerprint*>;

    // Reports between slices of a group's files; `runningCount` counts the files
    // handed out over every group of one call.
    struct ProgressHook {
        qint64* runningCount = nullptr;
        std::function<Task<void>(qint64 matchedSoFar)> report;
    };

    static const Logger& logger();

    // Timeline scan.
    static QList<ScannedFile> scanTimeline(const QString& root, const BackupDirectoryReading& reader,
                                           const CancelFlag& cancelled);
    static void scanFiles(const QString& folder, int year, int month, const std::optional<QString>& subfolder,
                          QList<ScannedFile>& into, const BackupDirectoryReading& reader, const CancelFlag& cancelled);
    // The record of one listed regular file.
    static ScannedFile scannedFile(const QString& path, int year, int month, const std::optional<QString>& subfolder,
                                   const BackupDirectoryReading::ResourceValues& values);
    static std::optional<int> yearFromFolderName(QStringView name);
    static std::optional<int> monthFromFolderName(QStringView name);
    static bool directoryExists(const QString& path, const BackupDirectoryReading& reader);
    static bool isFileNotFound(const Error& error);
    // Whether the item is a directory: throws BackupScanReadError when that cannot be read.
    static bool isDirectory(const QString& path, const BackupDirectoryReading& reader);
    // Values of one listed item, a failure as BackupScanReadError.
    static BackupDirectoryReading::ResourceValues itemValues(const QString& path, const BackupDirectoryReading& reader);
    // Lists a folder, a failure as BackupScanReadError.
    static QList<QString> listing(const QString& folder, const BackupDirectoryReading& reader);

    // Collection scan.
    static ScannedCollections scanCollections(const QString& root, const BackupDirectoryReading& reader,
                                              const CancelFlag& cancelled);
    // None when the folder is missing or a symbolic link.
    static std::optional<BackupDirectoryReading::ResourceValues> existingDirectoryValues(
        const QString& folder, const BackupDirectoryReading& reader);
    static void scanCollectionFolder(const QString& folder, CollectionRoot root, const QStringList& components,
                                     QList<ScannedCollectionDirectory>& into, const BackupDirectoryReading& reader,
                                     const CancelFlag& cancelled);
    static ScannedFile collectionFile(const QString& path, const BackupDirectoryReading::ResourceValues& values);

    // Collection matching: the folders to adopt and those left unrecognized.
    // `isCurrent` is asked on the main thread; false ends the call as cancelled.
    static Task<CollectionPlan> matchCollectionFiles(ScannedCollections scan, QList<PhotoCollectionDescriptor> tree,
                                                     QList<ExportPlacement> storedPlacements,
                                                     PhotoLibraryService& library, FingerprintCache& cache,
                                                     std::function<bool()> isCurrent, StageCallback onStage);

    // Fingerprints.
    static NamesAndStems lowercasedNamesAndStems(const QList<ResourceFingerprint>& resources);
    static Task<QList<AssetDescriptor>> loadAssets(PhotoFetchScope scope, PhotoLibraryService& library);

    // Matching.
    static Task<MatchResult> matchTimelineFiles(QList<ScannedFile> files, PhotoLibraryService& library,
                                                FingerprintCache* cache, StageCallback onStage);
    static Task<MatchResult> matchFiles(QList<ScannedFile> files, QList<AssetFingerprint> fingerprints,
                                        AssetIndex index);
    static Task<MatchResult> matchFiles(QList<ScannedFile> files, QList<AssetFingerprint> fingerprints,
                                        AssetIndex index, ProgressHook progress);
    // Blocking: one group's files, all at once.
    static MatchResult matchGroup(const QList<ScannedFile>& files, const QList<AssetFingerprint>& fingerprints,
                                  const AssetIndex& index, const CancelFlag& cancelled);
    static SingleMatchOutcome matchFile(const ScannedFile& file, const QList<AssetFingerprint>& candidates,
                                        const AssetIndex& index, const QSet<QString>& originalStems,
                                        const QSet<QString>& sharedVideoNames);
    static SingleMatchOutcome matchFile(const ScannedFile& file, const MatchCandidates& candidates,
                                        const AssetIndex& index, const QSet<QString>& originalStems,
                                        const QSet<QString>& sharedVideoNames);
    static QList<std::pair<int, int>> nearbyMonths(int year, int month);

    // Decision among name candidates.
    static SingleMatchOutcome decideMatch(const ScannedFile& file, const Candidates& candidates,
                                          const AssetIndex& index, ExportVariant variant);
    static std::optional<Candidates> sizeFilter(const ScannedFile& file, const Candidates& candidates,
                                                ExportVariant variant);
    static Candidates consistencyFilter(const ScannedFile& file, const Candidates& candidates);
    // The forms of a file's name that variantResources reads, made once per file.
    struct FileNames {
        explicit FileNames(const ScannedFile& file);
        std::optional<ParsedOriginalCandidate> parsed;
        QString name;
        QString base;
    };
    static QList<ResourceFingerprint> variantResources(const ScannedFile& file, const AssetFingerprint& fingerprint,
                                                       ExportVariant variant);
    static QList<ResourceFingerprint> variantResources(const ScannedFile& file, const FileNames& names,
                                                       const AssetFingerprint& fingerprint, ExportVariant variant);
    static const QSet<QString>& imageExtensions();
    static const QSet<QString>& videoExtensions();
    static std::optional<QSize> imagePixelSize(const QString& path);
    // Seconds; 0 when unknown.
    static double videoDuration(const QString& path);
};

} // namespace lv
