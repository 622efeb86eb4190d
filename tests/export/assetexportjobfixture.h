#pragma once

#include "export/routedexportrecordstores.h"

#include "destination/destinationmanagerfixture.h"
#include "exportmanagerfakes.h"
#include "manualmainloopactivityobserver.h"
#include "photolibrary/photolibraryfixture.h"
#include "scopefailinglibrary.h"
#include "records/collectionrecordstorefixture.h"

#include "persistence/files/destinationio.h"
#include "pipeline/livevideoexportexecutor.h"
#include "pipeline/productionassetresourcewriter.h"
#include "pipeline/productionlibraryassetreader.h"
#include "pipeline/stagingjournal.h"
#include "platform/async/continuation.h"
#include "platform/async/spawn.h"
#include "platform/async/yieldtoeventloop.h"
#include "platform/core/logger.h"
#include "platform/photos/photolibrary.h"
#include "platform/photos/resourcemanager.h"
#include "records/recordstorerouter.h"

#include <QDir>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace lv::test {

inline ExportPlacement may2024()
{
    return {ExportPlacement::Kind::timeline, u"timeline:2024-05"_qs, u"2024/05"_qs, std::nullopt, u"2024/05/"_qs,
            Date(700000000)};
}

// The production writer with a step of the test's before each write; the
// destinations it was asked for, in order.
class SteppedWriter : public AssetResourceWriter {
public:
    explicit SteppedWriter(std::shared_ptr<AssetResourceWriter> writer)
        : m_writer(std::move(writer))
    {
    }
    Task<void> writeResource(ResourceDescriptor resource, QString assetId, QString destination) override
    {
        typedWrites.append({resource.type, destination});
        if (beforeWrite)
            beforeWrite();
        Task<void> writing = m_writer->writeResource(std::move(resource), std::move(assetId), std::move(destination));
        co_await std::move(writing);
    }

    QList<std::pair<AssetResourceType, QString>> typedWrites;
    std::function<void()> beforeWrite;

private:
    std::shared_ptr<AssetResourceWriter> m_writer;
};

// The destination executor, with a step of the test's before each closure.
class SteppedIO : public DestinationIOExecuting {
public:
    std::function<void()> beforeRun;
    // Holds each closure back, serving the caller's loop, while it answers true.
    std::function<bool()> holdWhile;

protected:
    Task<void> runBlocking(std::function<void()> work) override
    {
        if (beforeRun)
            beforeRun();
        while (holdWhile && holdWhile())
            co_await yieldToEventLoop();
        Task<void> running = m_queue.run(std::move(work));
        co_await std::move(running);
    }

private:
    DestinationIO m_queue{u"stepped-test-io"_qs};
};

// The manager with its own per-asset job and variant exporter over real stores
// configured for "D1", a real destination manager over a temporary folder, a
// real catalog behind the photo library manager, the production writer and
// converter, and a fake file service for faults.
class AssetExportJobFixture : public CollectionRecordStoreTest {
protected:
    using Operation = FakeFileIOService::Operation;
    using Spec = LibraryBuilder::AssetSpec;

    void SetUp() override
    {
        CollectionRecordStoreTest::SetUp();
        Logger::clearRecentEntries();
        configureAndSettle(u"D1"_qs);
        configureCollections(u"D1"_qs);
        storePlacement(album);
        router = std::make_unique<RecordStoreRouter>(*store, *collections);
        records = std::make_unique<RoutedExportRecordStores>(*router);
        ASSERT_TRUE(QDir().mkpath(destinationRoot));
        ASSERT_TRUE(QDir().mkpath(otherRoot));
    }
    void TearDown() override
    {
        m_manager.reset();
        settle();
    }

    ExportDestinationManager& destination()
    {
        if (!m_destination) {
            ExportDestinationManager::InjectionPoints points;
            points.validationScopeAcquirer = [](const QString&) { return true; };
            points.validationScopeReleaser = [](const QString&) {};
            points.bookmarkSaver = [this](const QString& folder) {
                defaults.setValue(QStringLiteral("ExportDestinationBookmark"), bookmarks->create(folder));
                return true;
            };
            m_destination = std::make_unique<ExportDestinationManager>(
                ExportDestinationManager::Dependencies{&defaults, fileSystem, probe, bookmarks, &panel, &alert,
                                                       nullptr},
                std::move(points));
        }
        return *m_destination;
    }
    void selectDestination(const QString& folder)
    {
        ASSERT_TRUE(run(destination().selectFolder(folder)));
    }

    ExportManager& manager()
    {
        if (!m_manager) {
            if (!m_destination)
                selectDestination(destinationRoot);
            const std::shared_ptr<PhotoLibrary> opened = library.builder.open();
            resources = std::make_shared<ResourceManager>(opened);
            resources->setSimulatedDownloadStepSeconds(0.0001);
            writer = std::make_shared<SteppedWriter>(std::make_shared<ProductionAssetResourceWriter>(
                ProductionAssetResourceWriter::Backend::library(opened, resources)));
            m_manager = std::make_unique<ExportManager>(ExportManager::Services{
                destination(),
                *records,
                nullptr,
                defaults,
                importFactory ? importFactory : [](ImportCoordinating::Host&, ExportQueueCoordinator&) {
                    return std::unique_ptr<ImportCoordinating>(std::make_unique<FakeImportCoordinator>());
                },
                {signposter, std::make_unique<ManualMainLoopActivityObserver>(), [] { return quint64(0); }},
                std::make_shared<CountingRunActivity>(),
                nullptr,
                clock,
                {},
                ExportManager::JobServices{
                    writer, fileSystem, io, stagingJournal,
                    wrapReader(std::make_shared<ProductionLibraryAssetReader>(
                        io, opened, [connection = library.connection] { return connection->authorizationStatus(); })),
                    nullptr, std::make_shared<LiveVideoExportExecutor>(opened, resources), commitSteps,
                    stagedSyncIO, stagingJobLimits},
                &*router,
                &libraryService,
            });
        }
        return *m_manager;
    }
    // The manager goes, whatever its jobs still have in flight.
    void destroyManager() { m_manager.reset(); }

    ExportJob job(const QString& asset, ExportPlacement placement = may2024(),
                  ExportVersionSelection selection = ExportVersionSelection::edited, bool livePhotosPaired = false)
    {
        return ExportJob{asset, std::move(placement), {selection, livePhotosPaired, ExportVideoLayout::flat}};
    }

    // A manual run of the current generation.
    void beginManualRun()
    {
        ExportRunLedger::ManualRunFeedback feedback;
        feedback.generation = manager().queueCoordinator().generation();
        ledgerOf(manager()).setManualRunFeedback(feedback);
    }
    // An Auto Export run; it ends with its summary.
    TaskHandle<ExportRunSummary> beginAutomaticRun()
    {
        ExportRunContext context;
        context.source = ExportRunSource::autoSync;
        context.visibility = ExportRunVisibility::background;
        TaskHandle<ExportRunSummary> handle = spawn([this, context] {
            return withCheckedContinuation<ExportRunSummary>([this, context](Continuation<ExportRunSummary> resume) {
                ledgerOf(manager()).beginActiveRun(context, std::move(resume));
            });
        });
        settle();
        return handle;
    }
    // Queues the jobs and lets the queue work them off; the stores save on their own queues.
    void exportJobs(const QList<ExportJob>& queued)
    {
        ExportManager& exporter = manager();
        ledgerOf(exporter).startPreparation(exporter.queueCoordinator().generation(), [&exporter, queued]() -> Task<bool> {
            exporter.queueCoordinator().enqueue(queued);
            co_return false;
        });
        ASSERT_TRUE(detail::spinUntil([&exporter] { return !ledgerOf(exporter).holdsRunActivity(); },
                                      QDeadlineTimer(lv::test::defaultRunDeadline)));
        settle();
    }
    // One job straight through the manager's own export; its signal.
    std::optional<ExportFailureSignal> exportDirectly(const ExportJob& queued)
    {
        ExportManager& exporter = manager();
        const std::optional<ExportFailureSignal> signal
            = run(exporter.exportJob(queued, exporter.queueCoordinator().generation()));
        settle();
        return signal;
    }

    QString folderOf(const ExportPlacement& placement) const
    {
        QString folder = destinationRoot + u'/' + placement.relativePath;
        folder.chop(1);
        return folder;
    }
    static void writeFile(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    static QStringList entries(const QString& folder)
    {
        return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }
    ExportVariantRecord recorded(const QString& assetId, ExportVariant variant,
                                 const ExportPlacement& placement = may2024()) const
    {
        return router->variantRecords(assetId, placement).value(variant);
    }
    // The timeline history as a fresh store reads it from the files.
    QHash<QString, ExportRecord> reloadedTimeline()
    {
        run(router->flushRecords(may2024()));
        const std::unique_ptr<ExportRecordStore> reloaded = makeStore();
        reloaded->configure(u"D1"_qs);
        run(reloaded->waitUntilSettled());
        settle();
        return reloaded->storedRecords();
    }
    static bool logged(const QString& text)
    {
        for (const LogEntry& entry : Logger::recentEntries()) {
            if (entry.message.contains(text))
                return true;
        }
        return false;
    }

    const ExportPlacement album = albumPlacement(u"A"_qs);
    // The manager's library reader, given the production one.
    std::function<std::shared_ptr<LibraryAssetReading>(std::shared_ptr<LibraryAssetReading>)> wrapReader
        = [](std::shared_ptr<LibraryAssetReading> reader) { return reader; };
    ManagerFixture library;
    // What the manager asks about the library; the real manager unless a test says otherwise.
    ScopeFailingLibrary libraryService{library.manager};
    FakeVolumes volumes{root.filePath(QStringLiteral("system"))};
    const QString destinationRoot = root.path() + u"/drive/Backups"_qs;
    const QString otherRoot = root.path() + u"/drive/Other"_qs;
    InMemoryUserDefaults defaults;
    std::shared_ptr<FakeFileIOService> fileSystem
        = std::make_shared<FakeFileIOService>(std::make_shared<ProductionFileIOService>());
    std::shared_ptr<ScriptedProbe> probe = std::make_shared<ScriptedProbe>(volumes.info());
    std::shared_ptr<FolderBookmark> bookmarks = std::make_shared<FolderBookmark>(volumes.info());
    FakeFolderPanel panel;
    FakeSameFolderAlert alert;
    std::unique_ptr<RecordStoreRouter> router;
    std::unique_ptr<RoutedExportRecordStores> records;
    std::shared_ptr<ResourceManager> resources;
    std::shared_ptr<SteppedWriter> writer;
    std::shared_ptr<DestinationIOExecuting> io = std::make_shared<DestinationIO>(u"job-test-io"_qs);
    // The manager's commit observer and staged-sync queue, when a test sets them before manager().
    std::shared_ptr<const CommitStepObserver> commitSteps;
    std::shared_ptr<DestinationIOExecuting> stagedSyncIO;
    ExportManager::StagingJobLimits stagingJobLimits;
    // The manager's import coordinator; a fake one when not set.
    ImportCoordinating::Factory importFactory;
    // In a state folder of its own: the tests of what a run writes look at `root` as a whole.
    QTemporaryDir stateFolder;
    const QString stagingJournalFolder = stateFolder.path() + u"/StagingFiles"_qs;
    std::shared_ptr<StagingJournal> stagingJournal = std::make_shared<StagingJournal>(stagingJournalFolder);

private:
    std::unique_ptr<ExportDestinationManager> m_destination;
    std::unique_ptr<ExportManager> m_manager;
};

} // namespace lv::test
