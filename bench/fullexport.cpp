// A full export of a 10,000-asset demo library through the export manager's own
// job and the real variant exporter, into a folder on the same file system as
// the library, beside `cp -r` plus `sync` of the same files in the same run.
// Figures: wall time of both and their ratio, destination-executor round trips
// and syncs per asset, time outside sync calls per asset; then a second export
// with nothing changed: its wall time and whether anything in the destination
// or the records folder changed.
#include "benchsupport.h"

#include "destination/destinationdirectoryaccess.h"
#include "export/exportmanagerfakes.h"
#include "export/manualmainloopactivityobserver.h"
#include "export/routedexportrecordstores.h"
#include "persistence/destinationio.h"
#include "persistence/productionfileioservice.h"
#include "persistence/productionjsonlrecordlogio.h"
#include "persistence/reconciliationfilechecker.h"
#include "photolibrary/applicationactivation.h"
#include "photolibrary/photolibraryconnection.h"
#include "photolibrary/photolibrarymanager.h"
#include "pipeline/livevideoexportexecutor.h"
#include "pipeline/productionassetresourcewriter.h"
#include "pipeline/productionphotokitreader.h"
#include "platform/core/inmemoryuserdefaults.h"
#include "platform/core/recordingsignposter.h"
#include "platform/fs/syscalls.h"
#include "platform/photos/authorizationprompt.h"
#include "platform/photos/librarywriter.h"
#include "platform/photos/photolibrary.h"
#include "platform/photos/photolibraryauthorization.h"
#include "platform/photos/resourcemanager.h"
#include "records/collectionexportrecordstore.h"
#include "records/exportrecordstore.h"
#include "records/recordstorerouter.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>

namespace lv::bench {
namespace {

constexpr qint64 MiB = 1024 * 1024;

// LUMVALE_BENCH_ASSETS may ask for a smaller library while profiling.
int assetCount()
{
    bool ok = false;
    const int asked = qEnvironmentVariableIntValue("LUMVALE_BENCH_ASSETS", &ok);
    return ok && asked > 0 ? asked : 10'000;
}

// The production service, counting syncs, the time spent in them and every call that changes a file.
class CountingFileIOService : public ProductionFileIOService {
public:
    void synchronize(const QString& path) const override
    {
        const auto start = std::chrono::steady_clock::now();
        ProductionFileIOService::synchronize(path);
        syncNanoseconds += std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
                               .count();
        ++syncs;
    }
    void moveItemExclusively(const QString& source, const QString& destination) const override
    {
        ++mutations;
        ProductionFileIOService::moveItemExclusively(source, destination);
    }
    void removeItem(const QString& path) const override
    {
        ++mutations;
        ProductionFileIOService::removeItem(path);
    }
    void copyItem(const QString& source, const QString& destination) const override
    {
        ++mutations;
        ProductionFileIOService::copyItem(source, destination);
    }
    void setTimestamps(const QString& path, Date date) const override
    {
        ++mutations;
        ProductionFileIOService::setTimestamps(path, date);
    }

    mutable std::atomic<qint64> syncs = 0;
    mutable std::atomic<qint64> syncNanoseconds = 0;
    mutable std::atomic<qint64> mutations = 0;
};

// The production record log, timing every call that ends in an fsync.
class TimedRecordLogIO : public ProductionJSONLRecordLogIO {
public:
    void append(const QByteArray& bytes, const QString& path) const override
    {
        timed([&] { ProductionJSONLRecordLogIO::append(bytes, path); });
    }
    void synchronizeDirectory(const QString& path) const override
    {
        timed([&] { ProductionJSONLRecordLogIO::synchronizeDirectory(path); });
    }
    void writeAtomically(const QByteArray& bytes, const QString& path) const override
    {
        timed([&] { ProductionJSONLRecordLogIO::writeAtomically(bytes, path); });
    }
    void synchronizeFile(const QString& path) const override
    {
        timed([&] { ProductionJSONLRecordLogIO::synchronizeFile(path); });
    }

    mutable std::atomic<qint64> syncs = 0;
    mutable std::atomic<qint64> syncNanoseconds = 0;

private:
    void timed(const std::function<void()>& call) const
    {
        const auto start = std::chrono::steady_clock::now();
        call();
        syncNanoseconds += std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
                               .count();
        ++syncs;
    }
};

class GrantingPrompt : public AuthorizationPrompt {
public:
    Task<bool> askForAccess(const QString&) override { co_return true; }
};

// The selected folder with a directory access of the production kind for each run.
class BenchDestination : public ExportDestination {
public:
    BenchDestination(QString folder, std::shared_ptr<const FileSystemService> fileSystem)
        : m_folder(std::move(folder))
        , m_fileSystem(std::move(fileSystem))
    {
    }
    std::optional<QString> selectedFolderURL() const override { return m_folder; }
    bool canExport() const override { return true; }
    std::optional<QString> accessedFolderURL() override { return m_folder; }
    void endFolderAccess(const QString&) override {}
    std::shared_ptr<ExportDirectoryResolving> directoryAccess(qint64 generation) override
    {
        if (!m_access || m_generation != generation) {
            m_generation = generation;
            m_access = std::make_shared<DestinationDirectoryAccess>(
                m_folder, m_fileSystem->directoryIdentity(m_folder, true), m_fileSystem);
        }
        return m_access;
    }
    void clearDirectoryAccess() override { m_access.reset(); }
    Task<bool> checkRootIdentity() override { co_return true; }
    Task<void> verifyDestinationBeforeExport() override { co_return; }

private:
    QString m_folder;
    std::shared_ptr<const FileSystemService> m_fileSystem;
    std::shared_ptr<DestinationDirectoryAccess> m_access;
    qint64 m_generation = -1;
};

// Names, sizes, inodes and modification times of every file below a folder.
QStringList treeState(const QString& folder)
{
    QStringList state;
    QDirIterator files(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        struct stat status;
        if (sys::statPath(path, false, status) == 0)
            state << QStringLiteral("%1 %2 %3 %4.%5")
                         .arg(path)
                         .arg(status.st_size)
                         .arg(status.st_ino)
                         .arg(status.st_mtim.tv_sec)
                         .arg(status.st_mtim.tv_nsec);
    }
    state.sort();
    return state;
}

qint64 treeBytes(const QString& folder)
{
    qint64 bytes = 0;
    QDirIterator files(folder, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        files.next();
        bytes += files.fileInfo().size();
    }
    return bytes;
}

double secondsOf(const std::function<void()>& work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return timer.nsecsElapsed() / 1e9;
}

// Fills the library folder it is given.
using LibraryMaker = std::function<void(const QString& folder)>;

void makeDemoLibrary(const QString& folder)
{
    createDemoLibrary(folder, int(assetCount()));
}

// A file of `bytes` bytes that does not compress to nothing.
QString bulkFile(const QString& path, qint64 bytes)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    QByteArray block(MiB, Qt::Uninitialized);
    for (char& byte : block)
        byte = char(QRandomGenerator::global()->generate());
    for (qint64 written = 0; written < bytes; written += block.size())
        file.write(block.constData(), std::min<qint64>(block.size(), bytes - written));
    return path;
}

// Small photos and, in the same library, videos of the given sizes.
LibraryMaker mediaLibrary(int photos, QList<qint64> videoBytes)
{
    return [photos, videoBytes](const QString& folder) {
        LibraryWriter writer = LibraryWriter::create(folder);
        const QString scratch = folder + QStringLiteral(".sources");
        QDir().mkpath(scratch);
        const QString photo = scratch + QStringLiteral("/photo.jpg");
        cameraPicture(QSize(1600, 1200)).save(photo, "JPEG");
        QList<NewAsset> assets;
        const Date start = Date::fromQDateTime(QDateTime(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC));
        for (int index = 0; index < photos + videoBytes.size(); ++index) {
            NewAsset asset;
            asset.creationDate = start.addingSeconds(index * 60.0);
            const bool video = index >= photos;
            asset.mediaType = video ? AssetMediaType::video : AssetMediaType::image;
            asset.uniformTypeIdentifier
                = video ? QStringLiteral("com.apple.quicktime-movie") : QStringLiteral("public.jpeg");
            const QString name = QStringLiteral("IMG_%1.%2").arg(index, 4, 10, QLatin1Char('0')).arg(video ? "MOV" : "JPG");
            const QString source = video ? bulkFile(scratch + u'/' + name, videoBytes[index - photos]) : photo;
            asset.resources.append(NewResource{video ? AssetResourceType::video : AssetResourceType::photo, source,
                                               name, asset.uniformTypeIdentifier});
            assets.append(asset);
        }
        writer.addAssets(assets);
        QDir(scratch).removeRecursively();
    };
}

struct Harness {
    explicit Harness(const LibraryMaker& makeLibrary = makeDemoLibrary)
    {
        makeLibrary(libraryFolder);
        defaults.setValue(PhotoLibraryAuthorization::kDefaultsKey, true);
        library = PhotoLibrary::open(libraryFolder);
        resources = std::make_shared<ResourceManager>(library);
        // The demo's cloud-only resources would otherwise wait out a simulated download.
        resources->setSimulatedDownloadStepSeconds(0);
        connection = std::make_shared<PhotoLibraryConnection>(
            libraryFolder,
            std::make_shared<PhotoLibraryAuthorization>(libraryFolder, defaults, std::make_unique<GrantingPrompt>()));
        photos = std::make_unique<PhotoLibraryManager>(connection, &activation);
        timeline = std::make_unique<ExportRecordStore>(environment());
        collections = std::make_unique<CollectionExportRecordStore>(environment());
        configureUntilSettled(*timeline);
        configureUntilSettled(*collections);
        router = std::make_unique<RecordStoreRouter>(*timeline, *collections);
        records = std::make_unique<RoutedExportRecordStores>(*router);
        QDir().mkpath(destinationRoot);
        destination = std::make_unique<BenchDestination>(destinationRoot, fileSystem);
        manager = std::make_unique<ExportManager>(ExportManager::Services{
            *destination,
            *records,
            nullptr,
            defaults,
            [](ImportCoordinating::Host&, ExportQueueCoordinator&) {
                return std::make_unique<test::FakeImportCoordinator>();
            },
            {signposter, std::make_unique<test::ManualMainLoopActivityObserver>(), uptimeNanoseconds},
            std::make_shared<test::CountingRunActivity>(),
            nullptr,
            nullptr,
            {},
            ExportManager::JobServices{
                std::make_shared<ProductionAssetResourceWriter>(
                    ProductionAssetResourceWriter::Backend::library(library, resources)),
                fileSystem, io,
                std::make_shared<ProductionPhotoKitReader>(
                    std::make_shared<DestinationIO>(QStringLiteral("bench-photo-reader")), library,
                    [this] { return connection->authorizationStatus(); }),
                nullptr, std::make_shared<LiveVideoExportExecutor>(library, resources)},
            router.get(),
            photos.get(),
        });
        assets = library->fetchAssets().count();
    }

    RecordStoreEnvironment environment() const
    {
        return {recordsRoot, std::make_shared<ProductionFileIOService>(), recordLog,
                std::make_shared<ReconciliationFileChecker>(), std::make_shared<ManualClock>()};
    }

    // "Export All" of the timeline, from the start to its summary and the stores' work after it.
    void exportAll()
    {
        const std::optional<TaskHandle<void>> scan = manager->startExportAll();
        while ((scan && !scan->isFinished()) || manager->holdsRunActivity())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        for (RecordStoreBase* store : {static_cast<RecordStoreBase*>(timeline.get()),
                                       static_cast<RecordStoreBase*>(collections.get())}) {
            await(store->waitUntilSettled());
            if (store->mutationAdmission().isClosed())
                await(store->mutationAdmission().waitUntilOpen(false));
        }
    }

    QTemporaryDir root;
    const QString libraryFolder = root.filePath(QStringLiteral("library"));
    const QString recordsRoot = root.filePath(QStringLiteral("records"));
    const QString destinationRoot = root.filePath(QStringLiteral("destination"));
    InMemoryUserDefaults defaults;
    RecordingSignposter signposter;
    ApplicationActivation activation;
    std::shared_ptr<PhotoLibrary> library;
    std::shared_ptr<ResourceManager> resources;
    std::shared_ptr<PhotoLibraryConnection> connection;
    std::unique_ptr<PhotoLibraryManager> photos;
    std::unique_ptr<ExportRecordStore> timeline;
    std::unique_ptr<CollectionExportRecordStore> collections;
    std::unique_ptr<RecordStoreRouter> router;
    std::unique_ptr<RoutedExportRecordStores> records;
    std::shared_ptr<TimedRecordLogIO> recordLog = std::make_shared<TimedRecordLogIO>();
    std::shared_ptr<CountingFileIOService> fileSystem = std::make_shared<CountingFileIOService>();
    std::shared_ptr<CountingIO> io = std::make_shared<CountingIO>();
    std::unique_ptr<BenchDestination> destination;
    std::unique_ptr<ExportManager> manager;
    qint64 assets = 0;
};

// cp -r of the export's own files to a new folder, then sync: the same bytes copied plainly.
double copyAndSyncSeconds(Harness& harness)
{
    const QString copy = harness.root.filePath(QStringLiteral("copy"));
    return secondsOf([&harness, &copy] {
        QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-r"), harness.destinationRoot, copy});
        QProcess::execute(QStringLiteral("sync"), {});
    });
}

void fullExportOfTheDemoLibrary(benchmark::State& state)
{
    for (auto _ : state) {
        Harness harness;
        const qint64 assets = harness.assets;
        const double exportSeconds = secondsOf([&harness] { harness.exportAll(); });
        const qint64 roundTrips = harness.io->roundTrips;
        const qint64 syncs = harness.fileSystem->syncs;
        const qint64 recordSyncs = harness.recordLog->syncs;
        const double syncSeconds = (harness.fileSystem->syncNanoseconds + harness.recordLog->syncNanoseconds) / 1e9;
        const double copySeconds = copyAndSyncSeconds(harness);

        const QStringList destinationBefore = treeState(harness.destinationRoot);
        const QStringList recordsBefore = treeState(harness.recordsRoot);
        const qint64 mutationsBefore = harness.fileSystem->mutations;
        const double secondSeconds = secondsOf([&harness] { harness.exportAll(); });
        const bool destinationUnchanged = treeState(harness.destinationRoot) == destinationBefore;
        const bool recordsUnchanged = treeState(harness.recordsRoot) == recordsBefore;
        const qint64 secondMutations = harness.fileSystem->mutations - mutationsBefore;

        state.counters["assets"] = double(assets);
        state.counters["files"] = double(destinationBefore.size());
        state.counters["export_s"] = exportSeconds;
        state.counters["cp_sync_s"] = copySeconds;
        state.counters["ratio"] = exportSeconds / copySeconds;
        state.counters["round_trips_per_asset"] = double(roundTrips) / double(assets);
        state.counters["file_syncs_per_asset"] = double(syncs) / double(assets);
        state.counters["record_syncs_per_asset"] = double(recordSyncs) / double(assets);
        state.counters["outside_sync_ms_per_asset"] = (exportSeconds - syncSeconds) * 1000.0 / double(assets);
        state.counters["second_export_s"] = secondSeconds;
        state.counters["second_destination_unchanged"] = destinationUnchanged ? 1 : 0;
        state.counters["second_records_unchanged"] = recordsUnchanged ? 1 : 0;
        state.counters["second_mutating_calls"] = double(secondMutations);
    }
}

void eightVideosOf200MB(benchmark::State& state)
{
    for (auto _ : state) {
        Harness harness(mediaLibrary(0, QList<qint64>(8, 200 * MiB)));
        const double exportSeconds = secondsOf([&harness] { harness.exportAll(); });
        const double copySeconds = copyAndSyncSeconds(harness);
        state.counters["export_s"] = exportSeconds;
        state.counters["cp_sync_s"] = copySeconds;
        state.counters["ratio"] = exportSeconds / copySeconds;
        state.counters["exported_MiB"] = double(treeBytes(harness.destinationRoot)) / MiB;
    }
}

// Peak resident memory of an export of 200 photos, with and without a 2 GB video among them.
void peakResidentWithA2GBVideo(benchmark::State& state)
{
    qint64 exported = 0;
    const auto peakOf = [&exported](const QList<qint64>& videos) {
        Harness harness(mediaLibrary(200, videos));
        resetPeakResident();
        harness.exportAll();
        exported = treeBytes(harness.destinationRoot);
        return peakResidentBytes();
    };
    for (auto _ : state) {
        const qint64 without = peakOf(QList<qint64>());
        const qint64 with = peakOf(QList<qint64>{2048 * MiB});
        state.counters["peak_without_MiB"] = double(without) / MiB;
        state.counters["peak_with_MiB"] = double(with) / MiB;
        state.counters["difference_MiB"] = double(with - without) / MiB;
        state.counters["exported_with_MiB"] = double(exported) / MiB;
    }
}

BENCHMARK(fullExportOfTheDemoLibrary)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(eightVideosOf200MB)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(peakResidentWithA2GBVideo)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
} // namespace lv::bench
