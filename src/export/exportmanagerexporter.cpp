// The variant exporter of ExportManager: its construction, the host side the
// manager provides, and the wait for its file commit between jobs.
#include "export/exportmanager.h"

#include "destination/exportdestinationresolver.h"
#include "photolibrary/photolibraryservicereader.h"
#include "pipeline/productionimageconverter.h"
#include "pipeline/productionmediarenderer.h"
#include "platform/core/error.h"
#include "records/recordstorerouter.h"

#include <QPointer>

namespace lv {

// The exporter holds its host weakly; this forwards to the manager while it exists.
class ExportManager::ExporterHost : public VariantExporter::Host {
public:
    // Keeps only a QPointer, which becomes null when the manager is destroyed, so the host never
    // extends the manager's life.
    explicit ExporterHost(ExportManager* manager)
        : m_manager(manager)
    {
    }

    // Answers false once the manager is gone, since a plain setting has no need to interrupt the
    // exporter.
    bool convertHEICToJPEG() const override { return m_manager && m_manager->convertHEICToJPEG(); }
    ExportProgressState& progressState() override { return manager().progressState(); }
    // Without a manager there is no current job to show, so the update is dropped.
    void setCurrentJobVariant(std::optional<ExportVariant> variant) override
    {
        if (m_manager)
            m_manager->setCurrentJobVariant(variant);
    }
    void countVariantFailure(qint64 generation, const ExportJob& job, ExportVariant variant,
                             const ExportFailureSignal& signal, Date failedAt) override
    {
        if (m_manager)
            m_manager->countFailure(generation, job.assetLocalIdentifier, job.placement, variant, signal, failedAt);
    }
    void commitVariantRecord(qint64 generation, const QString& assetId, const ExportPlacement& placement,
                             ExportVariant variant, const ExportFailureSignal& signal,
                             const std::optional<ExportVariantReason>& reason, Date date) override
    {
        // Goes through the manager so that the generation is checked before the store is touched.
        // Only the signal's localized description is stored as the last error.
        manager().commitVariantRecord(generation, assetId, placement, variant, signal.localizedDescription, reason,
                                      date);
    }

private:
    // For calls that must return a reference or must not be lost silently. A destroyed manager
    // becomes a CancellationError, which the job code treats as a stop and not as a failed asset.
    ExportManager& manager() const
    {
        if (!m_manager)
            throw CancellationError();
        return *m_manager;
    }

    QPointer<ExportManager> m_manager;
};

// A renderer passed in is used as it is; the production renderer is built only for a null one. The
// reader and the host are set up first, because the exporter's services take the host.
void ExportManager::buildVariantExporter(JobServices& job, std::shared_ptr<MediaRenderer> renderer)
{
    // The reader from the job services wins; otherwise one is built over the manager's photo
    // library.
    m_photoReader = job.photoReader ? job.photoReader : std::make_shared<PhotoLibraryServiceReader>(photoLibrary());
    if (!renderer) {
        renderer = std::make_shared<ProductionMediaRenderer>(
            job.videoExports, [self = QPointer<ExportManager>(this)](std::optional<RenderActivity> activity) {
                // Any thread: the update posts itself to the main thread.
                if (self)
                    self->updateRenderActivity(activity);
            });
    }
    m_exporterHost = std::make_shared<ExporterHost>(this);
    m_variantExporter = std::make_unique<VariantExporter>(VariantExporter::Services{
        m_exporterHost,
        m_queue,
        ExportDestinationResolver(),
        recordStoreRouter(),
        job.resourceWriter,
        std::move(renderer),
        std::make_shared<ProductionImageConverter>(),
        job.fileSystem,
        m_destination,
        job.destinationIO,
        m_clock,
        job.stagingJournal,
    });
}

// Refuses a write from an outdated generation by throwing, so a late failure of a cancelled run
// cannot mark records of the run that followed it.
void ExportManager::commitVariantRecord(qint64 generation, const QString& assetId, const ExportPlacement& placement,
                                        ExportVariant variant, const std::optional<QString>& lastError,
                                        const std::optional<ExportVariantReason>& reason, Date date)
{
    if (!isCurrent(generation))
        throw CancellationError();
    recordStoreRouter().markVariantFailed(assetId, placement, variant, lastError, reason, date);
}

Task<void> ExportManager::awaitFinalCommit(qint64 generation)
{
    // The manager may be destroyed during the wait below, so the loop tests this pointer before it
    // reads any member.
    const QPointer<ExportManager> self(this);
    // Asks for the task again after each wait, because another commit may have been registered
    // meanwhile. The loop ends when no task is left.
    while (self && m_variantExporter) {
        const std::optional<TaskHandle<CommitOutcome>> commit = m_variantExporter->finalCommitTask();
        if (!commit)
            break;
        if (m_finalCommitWaitObserver)
            m_finalCommitWaitObserver();
        // The outcome is not examined here; the wait only keeps the next step from overlapping the
        // commit.
        auto finishing = commit->value();
        co_await std::move(finishing);
    }
    if (!self)
        throw CancellationError();
    // The run may have been cancelled during the wait, so the caller continues only if the
    // generation still holds.
    auto current = ensureRunIsCurrent(generation);
    co_await std::move(current);
}

} // namespace lv
