#pragma once

// From a version to its durable file and record, one hop at a time:
//   VariantExporter::exportVariant  byte source, stem and slot (VariantNamePlanner); record in progress
//   StagedVersionWriter             a staging name journalled (StagingJournal) beside the final name
//   StagingFileProducer             fills it: reuse copy, library write, render or HEIC conversion
//   StagedFileCommitter             the final name (FinalNamePlanner), up to three attempts
//   FinalCommitRecords              reserves the name in the record store, opens its final commit
//   FinalCommitRunner               the task the queue awaits: a group of moves, held open while
//                                   the next job stages, has its data synced together, is moved,
//                                   its folders synced, then the store's finish records it done
//   FileSystemService               the blocking calls, on the destination's I/O executor
//   moveExclusively (platform/fs)   renameat2(RENAME_NOREPLACE): an existing name is never replaced

#include "destination/exportdestinationresolver.h"
#include "model/library/assetdescriptor.h"
#include "model/library/resourcedescriptor.h"
#include "model/records/exportplacement.h"
#include "model/records/exportvariant.h"
#include "model/records/exportvariantreason.h"
#include "model/runs/exportfailuresignal.h"
#include "model/runs/exportjob.h"
#include "pipeline/commitoutcome.h"
#include "pipeline/exportdestinationcontext.h"
#include "platform/async/task.h"
#include "platform/async/taskhandle.h"
#include "platform/core/date.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace lv {

class AssetResourceWriter;
class Clock;
class CommitStepObserver;
class DestinationIOExecuting;
class ExportDestination;
class ExportProgressState;
class ExportQueueCoordinating;
class FileSystemService;
class ImageConverter;
class MediaRenderer;
class RecordStoreRouter;
class StagingJournal;

// Exports one version of one asset into one placement: picks its byte source,
// plans its name, stages its bytes beside the final name and commits them, or
// records the version failed when the library has no bytes for it. A job's next
// version may begin while the previous one's commit ends; the destination context
// is checked again after every suspension, and a stale one always surfaces as
// CancellationError. Main thread.
//
// Byte sources and stems come from model/variantbytesource.h and VariantNamePlanner
// (over destinationResolver()).
class VariantExporter {
public:
    // A version whose file is known to be larger than its volume holds (FAT, 4 GiB).
    static constexpr auto kTooLargeForVolumeMessage
        = "The file is too large for the destination's file system: FAT32 holds files under 4 GB.";

    // What the export manager provides. Main thread.
    class Host {
    public:
        virtual ~Host() = default;

        virtual bool convertHEICToJPEG() const = 0;
        // Its current file name and render activity are the exporter's to set.
        virtual ExportProgressState& progressState() = 0;
        virtual void setCurrentJobVariant(std::optional<ExportVariant> variant) = 0;
        // A version without byte source: one more failure signal of the manual
        // run's feedback of this generation, and one more failure of the active run.
        virtual void countVariantFailure(qint64 generation, const ExportJob& job, ExportVariant variant,
                                         const ExportFailureSignal& signal, Date failedAt) = 0;
        // Records the version failed. Called inside the placement's record store;
        // throws CancellationError when the queue's generation is no longer `generation`.
        virtual void commitVariantRecord(qint64 generation, const QString& assetId, const ExportPlacement& placement,
                                         ExportVariant variant, const ExportFailureSignal& signal,
                                         const std::optional<ExportVariantReason>& reason, Date date) = 0;
    };

    struct Services {
        std::weak_ptr<Host> host;
        std::weak_ptr<ExportQueueCoordinating> queue;
        ExportDestinationResolver destinationResolver;
        RecordStoreRouter& recordStoreRouter;
        std::shared_ptr<AssetResourceWriter> resourceWriter;
        std::shared_ptr<MediaRenderer> mediaRenderer;
        std::shared_ptr<ImageConverter> imageConverter;
        std::shared_ptr<const FileSystemService> fileSystem;
        ExportDestination& destination;
        std::shared_ptr<DestinationIOExecuting> destinationIO;
        // Failure dates.
        std::shared_ptr<Clock> clock;
        // The staging files of this process, and those earlier ones left.
        std::shared_ptr<StagingJournal> stagingJournal;
        // Told each step of a commit; absent in production.
        std::shared_ptr<const CommitStepObserver> commitSteps = nullptr;
        // Syncs staged files beside destinationIO while their commits are prepared; absent: each
        // commit's barrier syncs its files.
        std::shared_ptr<DestinationIOExecuting> stagedSyncIO = nullptr;
    };

    // The job's marker of the version whose record is set in progress; the job
    // puts that record back when it is cancelled.
    struct InFlightVariant {
        std::optional<QString> assetId;
        ExportVariant variant = ExportVariant::original;
    };

    struct Request {
        ExportVariant variant = ExportVariant::original;
        AssetDescriptor asset;
        // In library order.
        QList<ResourceDescriptor> resources;
        // The placement folder, or its video subfolder.
        QString targetFolder;
        // The same folder below the destination root.
        QString relativeFolder;
        ExportJob job;
        // The stem this asset's versions share, when one is known.
        std::optional<QString> stem;
        // The original is named as the "_orig" companion of the stem.
        bool namesOriginalAsCompanion = false;
        qint64 generation = 0;
        // "videos" when the version goes into the video subfolder.
        std::optional<QString> subfolder;
        // The original is written in place of an unavailable edited version.
        bool standsInForEdited = false;
        // The job exports no paired video of this version: an identical file may be adopted.
        bool hasNoPairedCompanion = true;
        // The job's context; resolved here when absent.
        std::optional<ExportDestinationContext> context;
        // Told when the version's move reaches its group's file steps: the job's last
        // version lets the queue start the next job meanwhile.
        std::function<void()> moveQueued;
        // Told once the version's file is under its final name, before its folder sync and
        // record: the job's next version may begin then.
        std::function<void()> renamed;
        // Awaited once the version's bytes are staged, before its name is planned and its record
        // set in progress: a job staging beside earlier ones waits there for its turn.
        std::function<Task<void>()> awaitTurn;
    };

    explicit VariantExporter(Services services);
    ~VariantExporter();
    VariantExporter(const VariantExporter&) = delete;
    VariantExporter& operator=(const VariantExporter&) = delete;

    // The stem the version was committed under, or none when it had no byte
    // source (then recorded failed, nothing thrown).
    Task<std::optional<QString>> exportVariant(Request request, InFlightVariant& inFlight);

    // Throws CancellationError when the run is stale or no folder is selected,
    // and the directory access's errors.
    Task<ExportDestinationContext> resolveContext(ExportPlacement placement, qint64 generation) const;
    // Throws CancellationError unless the run, the selected folder and the
    // placement store's destination id are still the context's.
    Task<void> ensureContextIsCurrent(ExportDestinationContext context, ExportPlacement placement) const;

    // The final commit in progress; the queue awaits it before its next job.
    std::optional<TaskHandle<CommitOutcome>> finalCommitTask() const;

    const ExportDestinationResolver& destinationResolver() const;
    RecordStoreRouter& recordStoreRouter();

private:
    class Implementation;
    // Shared with the exports in progress, which may outlive the exporter.
    std::shared_ptr<Implementation> d;
};

} // namespace lv
