#pragma once

#include "model/records/exportvariant.h"
#include "model/records/exportvariantrecord.h"
#include "model/runs/exportfailuresignal.h"
#include "model/runs/exportjob.h"
#include "photolibrary/libraryassetsnapshot.h"
#include "pipeline/exportdestinationcontext.h"
#include "pipeline/variantexporter.h"
#include "pipeline/variantnameplanner.h"
#include "platform/async/continuation.h"
#include "platform/async/task.h"
#include "platform/async/taskgroup.h"
#include "platform/core/logger.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace lv {

class Clock;
class ExportDestination;
class ExportQueueCoordinating;
class ExportSettings;
class LibrarySnapshotReadAhead;
class RecordStoreRouter;
class RunAccounting;

// One queued job's export: reads the asset, chooses its versions, resolves its
// folder and names, hands each version to the variant exporter, records what
// failed, and falls back to the original when the edit is unavailable. The
// working values are kept across its suspensions. Main thread.
class AssetExportJob {
public:
    struct Services {
        ExportDestination& destination;
        RecordStoreRouter& router;
        VariantExporter& variantExporter;
        LibrarySnapshotReadAhead& snapshots;
        RunAccounting& accounting;
        const ExportSettings& settings;
        const ExportQueueCoordinating& queue;
        std::shared_ptr<Clock> clock;
        std::shared_ptr<const FileSystemService> fileSystem;
        // The services live as long as it does; a job outliving it ends without effect.
        QPointer<const QObject> owner;
        // Lets the queue start the next job once this one's last move waits for its group.
        std::function<void()> handOff = nullptr;
        // Resumes at the job's turn, in queue order, to name its files and record them; until
        // then it only stages. Absent: the turn is the job's already.
        std::function<Task<void>()> awaitTurn = nullptr;
    };

    AssetExportJob(Services services, ExportJob job, qint64 generation);

    // Writes the asset's versions into the job's placement; the signal when the run must stop.
    Task<std::optional<ExportFailureSignal>> run();

private:
    struct VariantOutcome {
        bool endsJob = false;
        std::optional<ExportFailureSignal> signal;
        bool failed = false;
    };
    // How one version's export ended.
    struct VersionEnd {
        ExportVariant variant = ExportVariant::original;
        std::optional<QString> stem;
        std::exception_ptr failure;
    };
    // Resumed with whether the version ended before its rename was told.
    using Proceed = std::shared_ptr<std::optional<Continuation<bool>>>;

    // The variant a job-level failure is recorded against.
    ExportVariant failedVariant() const;
    void requireOwner() const;
    bool isCurrent(qint64 generation) const;
    Task<void> ensureRunIsCurrent() const;
    Task<void> ensureJobIsCurrent() const;
    Task<void> takeTurn() const;
    Task<std::optional<ExportFailureSignal>> exportAsset();
    bool chooseVariants();
    Task<void> prepareFolder();
    // Removes what interrupted commits left of this asset's files that is not whole; their versions.
    Task<QSet<ExportVariant>> removeUnfinishedFiles() const;
    std::optional<VariantNamePlanner::GroupStemQuery> groupStemQuery() const;
    std::optional<VariantNamePlanner::GroupStemQuery> revertedOriginalQuery() const;
    VariantExporter::Request variantRequest(ExportVariant variant) const;
    // Whether nothing but the commit of `variant` and its bookkeeping can follow it in this job.
    bool endsWithCommitOf(ExportVariant variant, bool exportedEveryOne) const;
    Task<std::optional<ExportFailureSignal>> exportVariants();
    Task<std::optional<ExportFailureSignal>> exportVariantsBeside(TaskGroup<VersionEnd>& tails);
    // Whether the version keeps the stem the next one takes whatever its commit meets.
    bool lendsItsStem(ExportVariant variant) const;
    // Begins the version in `tails` and returns once its file is renamed (false), or it ended (true).
    Task<bool> startTail(TaskGroup<VersionEnd>& tails, VariantExporter::Request request);
    Task<VersionEnd> exportTail(VariantExporter::Request request, Proceed proceed);
    Task<VersionEnd> exportVersion(VariantExporter::Request request, VariantExporter::InFlightVariant& inFlight);
    // The end of the version running behind, if any, handled as if it had been awaited in its turn.
    Task<VariantOutcome> settleTail(TaskGroup<VersionEnd>& tails);
    Task<VariantOutcome> settle(VersionEnd end, VariantExporter::InFlightVariant& inFlight);
    // A cancelled version's in-progress record goes back.
    void withdraw(VariantExporter::InFlightVariant& inFlight);
    Task<VariantOutcome> handleVariantFailure(ExportVariant variant, std::exception_ptr failure,
                                              VariantExporter::InFlightVariant& inFlight);
    Task<std::optional<ExportFailureSignal>> handleJobFailure(std::exception_ptr failure);
    Task<std::optional<ExportFailureSignal>> endOfVariantLoop();
    Task<void> handleMissingAsset(Date failedAt);
    Task<std::optional<ExportFailureSignal>> exportEditedFallback();
    Task<QString> writeFallbackOriginal(ResourceDescriptor source);
    Task<std::optional<ExportFailureSignal>> handleFallbackFailure(std::exception_ptr failure);
    void endRootAccess();

    Services m_services;
    Logger m_logger{QStringLiteral("Export")};

    ExportJob m_job;
    qint64 m_generation = 0;
    std::optional<QString> m_initialDestinationURL;
    std::optional<QString> m_initialDestinationId;
    LibraryAssetSnapshot m_snapshot;
    QSet<ExportVariant> m_wanted;
    QMap<ExportVariant, ExportVariantRecord> m_records;
    // The needed variants in export order.
    QList<ExportVariant> m_ordered;
    // The variant at which the eligibility pre-check stopped; failures before it count as the original's.
    ExportVariant m_firstEligible = ExportVariant::original;
    bool m_eligibilityChecked = false;
    // The destination root while its access is held.
    std::optional<QString> m_root;
    std::optional<QString> m_subfolder;
    QString m_directoryPath;
    std::optional<ExportDestinationContext> m_context;
    QString m_directory;
    std::optional<QString> m_stem;
    // The version whose record the exporter set in progress.
    VariantExporter::InFlightVariant m_inFlight;
    // The same of an original-side version whose commit ends while the next version runs.
    VariantExporter::InFlightVariant m_tailInFlight;
};

} // namespace lv
