/*
 * Runs a VariantExporter over real record stores, a built library and a folder on disk, with
 * counting or scripted objects on the host, queue, writer and file service sides. SetUp configures
 * the stores, then builds the router, the host and, through useDestination and makeExporter, the
 * exporter. A test adds assets to the builder, turns one into a Request with request(), and passes
 * it to exportOnce(), which reduces the outcome to a string. What happened is then read back from
 * the stores, the folder listing and the counters. The queue's generation ties the parts together:
 * request() copies it and the host compares it when a failure is recorded.
 */
#pragma once

#include "destination/exportdestination.h"
#include "model/runs/exportprogressstate.h"
#include "persistence/files/destinationio.h"
#include "persistence/files/productionfileioservice.h"
#include "pipeline/exportqueuecoordinating.h"
#include "pipeline/livevideoexportexecutor.h"
#include "pipeline/productionassetresourcewriter.h"
#include "pipeline/productionimageconverter.h"
#include "pipeline/productionmediarenderer.h"
#include "pipeline/productionlibraryassetreader.h"
#include "pipeline/stagingjournal.h"
#include "pipeline/variantexporter.h"
#include "platform/async/cancellation.h"
#include "platform/core/errorsignature.h"
#include "platform/photos/photolibrary.h"
#include "platform/photos/resourcemanager.h"
#include "records/collectionrecordstorefixture.h"
#include "records/recordstorerouter.h"
#include "scriptedproduction.h"
#include "support/fakefileioservice.h"
#include "support/librarybuilder.h"

#include <QDir>

namespace lv::test {

// The export manager's side of the exporter, keeping what it is told.
class TestHost : public VariantExporter::Host {
public:
    // The arguments of one countVariantFailure call, without the job.
    struct CountedFailure {
        qint64 generation = 0;
        ExportVariant variant = ExportVariant::original;
        ExportFailureSignal signal;
        Date failedAt;
    };

    // The router is kept by reference and must outlive the host. The queue is held weakly, so the
    // host does not keep it alive.
    TestHost(RecordStoreRouter& router, std::weak_ptr<ExportQueueCoordinating> queue, std::shared_ptr<Clock> clock)
        : progress(std::move(clock))
        , m_router(router)
        , m_queue(std::move(queue))
    {
    }

    bool convertHEICToJPEG() const override { return convertHEIC; }
    ExportProgressState& progressState() override
    {
        // As the manager's host does once the manager is gone.
        if (refusesProgress)
            throw CancellationError();
        return progress;
    }
    void setCurrentJobVariant(std::optional<ExportVariant> variant) override { currentJobVariant = variant; }
    void countVariantFailure(qint64 generation, const ExportJob&, ExportVariant variant,
                             const ExportFailureSignal& signal, Date failedAt) override
    {
        counted.append({generation, variant, signal, failedAt});
    }
    // Records a failure in the store only while the request's generation is still the queue's. A
    // request made at generation 1 and committed after currentGeneration became 2 throws
    // CancellationError and leaves the stores untouched. With no queue left there is nothing to
    // compare, and the failure is recorded.
    void commitVariantRecord(qint64 generation, const QString& assetId, const ExportPlacement& placement,
                             ExportVariant variant, const ExportFailureSignal& signal,
                             const std::optional<ExportVariantReason>& reason, Date date) override
    {
        if (const auto queue = m_queue.lock(); queue && queue->generation() != generation)
            throw CancellationError();
        m_router.markVariantFailed(assetId, placement, variant, signal.localizedDescription, reason, date);
    }

    bool convertHEIC = false;
    bool refusesProgress = false;
    ExportProgressState progress;
    std::optional<ExportVariant> currentJobVariant;
    // In the order of the calls, and without a generation check, so failures of a stale request
    // appear here too.
    QList<CountedFailure> counted;

private:
    RecordStoreRouter& m_router;
    std::weak_ptr<ExportQueueCoordinating> m_queue;
};

// The month queue's generation and measurement log, counting what the exporter times.
class MeasuringQueue : public ExportQueueCoordinating {
public:
    qint64 generation() const override { return currentGeneration; }
    std::shared_ptr<MeasurementJob> currentMeasurementJob() const override { return job; }
    // Jobs are compared by pointer, so assigning a new job makes the one handed out earlier stale.
    bool isCurrent(const std::shared_ptr<MeasurementJob>& asked) const override { return asked == job; }
    // Each call makes a new stage whatever the job, so a test can compare stagesBegun with
    // stagesEnded to see that every begun stage was closed.
    std::shared_ptr<MeasurementStage> beginStage(const std::shared_ptr<MeasurementJob>&) override
    {
        ++stagesBegun;
        return std::make_shared<MeasurementStage>();
    }
    void endStage(const std::shared_ptr<MeasurementStage>&) override { ++stagesEnded; }
    void completion(const std::shared_ptr<MeasurementJob>&) override { ++completions; }

    // request() copies this value when it builds a request. Changing it afterwards, for example
    // from an afterWrite step, makes that request stale.
    qint64 currentGeneration = 1;
    std::shared_ptr<MeasurementJob> job = std::make_shared<MeasurementJob>();
    int stagesBegun = 0;
    int stagesEnded = 0;
    int completions = 0;
};

// A selected folder whose directory access counts its refreshes.
class TestDestination : public ExportDestination {
public:
    // The folder takes a copy before the root is moved into the access. This relies on folder
    // being declared before access, because members are initialised in declaration order.
    explicit TestDestination(QString root)
        : folder(root)
        , access(std::make_shared<RefreshCountingAccess>(std::move(root)))
    {
    }
    std::optional<QString> selectedFolderURL() const override { return folder; }
    bool canExport() const override { return folder.has_value(); }
    std::optional<QString> accessedFolderURL() override { return folder; }
    void endFolderAccess(const QString&) override {}
    // The same access is returned for every generation, so its refresh count covers everything
    // done with this destination.
    std::shared_ptr<ExportDirectoryResolving> directoryAccess(qint64) override { return access; }
    void clearDirectoryAccess() override {}
    Task<bool> checkRootIdentity() override { co_return true; }
    Task<void> verifyDestinationBeforeExport() override { co_return; }

    // Clearing it makes canExport() false and both folder lookups empty, while directoryAccess()
    // still returns the access.
    std::optional<QString> folder;
    std::shared_ptr<RefreshCountingAccess> access;
};

// The production writer, with a step of the test's after each write.
class HookedWriter : public AssetResourceWriter {
public:
    explicit HookedWriter(std::shared_ptr<AssetResourceWriter> writer)
        : m_writer(std::move(writer))
    {
    }
    // Counts the attempt first, so writes includes failed ones. A write that throws leaves at the
    // co_await and skips afterWrite; an exception from afterWrite reaches the caller as if the
    // write itself had failed.
    Task<void> writeResource(ResourceDescriptor resource, QString assetId, QString destination) override
    {
        ++writes;
        Task<void> writing = m_writer->writeResource(std::move(resource), std::move(assetId), std::move(destination));
        co_await std::move(writing);
        if (afterWrite)
            afterWrite();
    }

    std::function<void()> afterWrite;
    int writes = 0;

private:
    std::shared_ptr<AssetResourceWriter> m_writer;
};

// The whole exporter over real stores configured for "D1", a real catalog, the
// production writer and converter, and a destination folder of the test's choice.
class VariantExporterFixture : public CollectionRecordStoreTest {
protected:
    using Operation = FakeFileIOService::Operation;
    using Spec = LibraryBuilder::AssetSpec;

    // The order matters: the stores are configured before the album placement is stored and the
    // router is built on them, the host needs the router, and useDestination comes last because it
    // builds the exporter from all of these.
    void SetUp() override
    {
        CollectionRecordStoreTest::SetUp();
        configureAndSettle(u"D1"_qs);
        configureCollections(u"D1"_qs);
        storePlacement(album);
        router = std::make_unique<RecordStoreRouter>(*store, *collections);
        host = std::make_shared<TestHost>(*router, queue, clock);
        useDestination(root.path() + u"/out"_qs);
    }
    void TearDown() override
    {
        exporter.reset();
        settle();
    }

    // Replaces the destination, the file service and the exporter together, so a test that wants
    // another folder or service calls this first and scripts fileSystem afterwards. The folder is
    // given without a trailing slash, since folderOf() adds one.
    void useDestination(const QString& folder, std::shared_ptr<const FileIOService> real = nullptr)
    {
        destinationRoot = folder;
        // The access notes the root's identity when made, as the destination's does.
        QDir().mkpath(folder);
        destination = std::make_unique<TestDestination>(folder);
        fileSystem = std::make_shared<FakeFileIOService>(std::move(real));
        makeExporter();
    }
    // Must be called again after a change to the builder or the renderer, as both are read here.
    // It also replaces resources and writer, so afterWrite has to be set after this call and
    // writes starts again at 0. The destination, file service and staging journal stay as they
    // are.
    void makeExporter()
    {
        exporter.reset();
        const std::shared_ptr<PhotoLibrary> library = builder.open();
        resources = std::make_shared<ResourceManager>(library);
        // A tenth of a millisecond for each simulated step, so tests with downloads do not wait.
        resources->setSimulatedDownloadStepSeconds(0.0001);
        writer = std::make_shared<HookedWriter>(std::make_shared<ProductionAssetResourceWriter>(
            ProductionAssetResourceWriter::Backend::library(library, resources)));
        // Filled by position, so the entries must keep the order in which Services declares its
        // members.
        VariantExporter::Services services {
            host,
            queue,
            {},
            *router,
            writer,
            renderer ? renderer
                     : std::make_shared<ProductionMediaRenderer>(
                           std::make_shared<LiveVideoExportExecutor>(library, resources),
                           [](std::optional<RenderActivity>) {}),
            std::make_shared<ProductionImageConverter>(),
            fileSystem,
            *destination,
            io,
            clock,
            stagingJournal,
        };
        exporter = std::make_unique<VariantExporter>(std::move(services));
    }

    // The relative path ends in a slash, which folderOf() relies on.
    static ExportPlacement may2024()
    {
        return {ExportPlacement::Kind::timeline, u"timeline:2024-05"_qs, u"2024/05"_qs, std::nullopt, u"2024/05/"_qs,
                Date(700000000)};
    }

    // Joins with slashes and then drops the last one: with a root of /t/out, may2024() gives
    // /t/out/2024/05, and a subfolder named sub gives /t/out/2024/05/sub. A relative path without
    // its closing slash would lose its last letter instead.
    QString folderOf(const ExportPlacement& placement, const std::optional<QString>& subfolder = std::nullopt) const
    {
        QString folder = destinationRoot + u'/' + placement.relativePath;
        if (subfolder)
            folder += *subfolder + u'/';
        folder.chop(1);
        return folder;
    }

    // The library is opened afresh from the builder, so the asset must have been added before this
    // call. Without a queue the generation is 1.
    VariantExporter::Request request(const QString& assetId, ExportVariant variant = ExportVariant::original,
                                     const ExportPlacement& placement = may2024()) const
    {
        const auto snapshot = ProductionLibraryAssetReader::lookUp(*builder.open(), assetId, false);
        EXPECT_TRUE(snapshot);
        VariantExporter::Request request;
        request.variant = variant;
        request.asset = snapshot->descriptor;
        request.resources = snapshot->resources;
        request.targetFolder = folderOf(placement);
        request.relativeFolder = placement.relativePath;
        request.job = {assetId, placement, {}};
        request.generation = queue ? queue->currentGeneration : 1;
        return request;
    }

    // The stem, "none", "cancelled" or the stored signature of the error.
    QString exportOnce(VariantExporter::Request request)
    {
        QDir().mkpath(request.targetFolder);
        // Lives outside the try block so that its state is still there to copy into lastInFlight
        // when the export throws.
        VariantExporter::InFlightVariant inFlight;
        QString result;
        try {
            result = run(exporter->exportVariant(std::move(request), inFlight)).value_or(u"none"_qs);
        } catch (const CancellationError&) {
            result = u"cancelled"_qs;
        } catch (const std::exception& error) {
            // Set only here: a success or a cancellation leaves the error of an earlier call in
            // place.
            thrown = std::current_exception();
            result = storedErrorSignature(error);
        }
        lastInFlight = inFlight;
        settle();
        return result;
    }

    // Yields a default record when none is stored, so a test has to look at the fields to tell the
    // two apart.
    ExportVariantRecord recorded(const QString& assetId, ExportVariant variant = ExportVariant::original,
                                 const ExportPlacement& placement = may2024()) const
    {
        return router->variantRecords(assetId, placement).value(variant);
    }

    // Every file a folder holds, hidden ones included, by name.
    static QStringList entries(const QString& folder)
    {
        // Hidden brings in names starting with a dot, and System brings in broken links and
        // special files, so leftovers of either kind show up. Subfolders are not listed.
        return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }
    static QStringList hiddenEntries(const QString& folder)
    {
        QStringList hidden;
        for (const QString& name : entries(folder)) {
            if (name.startsWith(u'.'))
                hidden.append(name);
        }
        return hidden;
    }

    // Asks both stores, so the answer holds for timeline and album placements alike.
    bool commitIsOpen() const
    {
        return !store->openFinalCommits().isEmpty() || !collections->openFinalCommits().isEmpty();
    }

    const ExportPlacement album = albumPlacement(u"A"_qs);
    LibraryBuilder builder;
    std::shared_ptr<ResourceManager> resources;
    std::unique_ptr<RecordStoreRouter> router;
    std::shared_ptr<MeasuringQueue> queue = std::make_shared<MeasuringQueue>();
    std::shared_ptr<TestHost> host;
    QString destinationRoot;
    std::unique_ptr<TestDestination> destination;
    std::shared_ptr<FakeFileIOService> fileSystem;
    std::shared_ptr<HookedWriter> writer;
    // Null means the production renderer. A test that sets its own must call makeExporter()
    // afterwards.
    std::shared_ptr<MediaRenderer> renderer;
    std::shared_ptr<DestinationIOExecuting> io = std::make_shared<DestinationIO>(u"exporter-test-io"_qs);
    const QString stagingJournalFolder = root.path() + u"/state/StagingFiles"_qs;
    // Built from stagingJournalFolder, which must stay declared above it.
    std::shared_ptr<StagingJournal> stagingJournal = std::make_shared<StagingJournal>(stagingJournalFolder);
    // Declared after the router, destination and services it works with, so it is destroyed before
    // them.
    std::unique_ptr<VariantExporter> exporter;
    std::exception_ptr thrown;
    VariantExporter::InFlightVariant lastInFlight;
};

} // namespace lv::test
