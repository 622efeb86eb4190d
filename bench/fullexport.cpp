// Whole exports the way a user starts them (one year start per year of the
// library), over the production pipeline, stores and destination manager:
// a 10,000-asset demo library (camera-style names, and a stress case whose
// names repeat) and large videos against `cp -r` plus `sync -f` of
// the same resource files, a second export with nothing changed, and the peak
// resident memory with a 2 GB video. Figures are counters; time is the export's.
#include "benchsupport.h"
#include "countingexportio.h"

#include "export/exportmanagerfakes.h"

#include "destination/exportdestinationmanager.h"
#include "destination/productiondestinationvalidationprobe.h"
#include "export/exportmanager.h"
#include "export/exportmeasurements.h"
#include "export/routedexportrecordstores.h"
#include "persistence/reconciliation/reconciliationfilechecker.h"
#include "photolibrary/applicationactivation.h"
#include "photolibrary/photolibraryconnection.h"
#include "photolibrary/photolibrarymanager.h"
#include "pipeline/livevideoexportexecutor.h"
#include "pipeline/productionassetresourcewriter.h"
#include "pipeline/productionlibraryassetreader.h"
#include "pipeline/stagingjournal.h"
#include "platform/async/glibmainloopactivityobserver.h"
#include "platform/async/systemclock.h"
#include "platform/core/inmemoryuserdefaults.h"
#include "platform/core/loggingsignposter.h"
#include "platform/photos/authorizationprompt.h"
#include "platform/photos/librarywriter.h"
#include "platform/photos/photolibrary.h"
#include "platform/photos/photolibraryauthorization.h"
#include "platform/photos/resourcemanager.h"
#include "platform/system/folderbookmark.h"
#include "platform/system/volumeinfo.h"
#include "records/collectionexportrecordstore.h"
#include "records/exportrecordstore.h"
#include "records/recordstorerouter.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <thread>

namespace lv {
namespace {

using namespace std::chrono;

constexpr int kDemoAssets = 10'000;
constexpr int kSmallDemoAssets = 200;
constexpr qint64 MiB = 1024 * 1024;
const QString kRecordsDestinationId = QStringLiteral("D");

QTemporaryDir& scratch()
{
    static QTemporaryDir dir;
    return dir;
}

// A new folder below the scratch folder.
QString freshFolder(const QString& stem)
{
    static int counter = 0;
    const QString folder = scratch().filePath(QStringLiteral("%1-%2").arg(stem).arg(++counter));
    QDir().mkpath(folder);
    return folder;
}

// When this process last removed files; its start stands in for the removals of
// the process before it.
steady_clock::time_point& lastRemoval()
{
    static steady_clock::time_point at = steady_clock::now();
    return at;
}

void removeFolder(const QString& folder)
{
    QDir(folder).removeRecursively();
    lastRemoval() = steady_clock::now();
}

bool runCommand(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(program, arguments);
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Dirty pages of earlier work are written before a measurement starts.
void settleDisk()
{
    runCommand(QStringLiteral("sync"), {});
}

// Lets the inodes that earlier removals freed age before thousands of files are
// created: ext4 without a journal skips an inode freed in the last minute, or six
// minutes once its table block is written again, scanning past each such inode for
// every file it creates; the measurement would time the removals, not the copy.
void ageRemovedInodes()
{
    std::this_thread::sleep_until(lastRemoval() + seconds(370));
}

// `lumvale-library demo` into a folder of its own.
QString makeDemoLibrary(int assets, const QStringList& options = {})
{
    const QString folder = freshFolder(QStringLiteral("demo")) + QStringLiteral("/Library");
    if (!lv::bench::createDemoLibrary(folder, assets, options))
        std::fprintf(stderr, "the demo library could not be made\n");
    return folder;
}

// Made once per process; $LUMVALE_BENCH_EXPORT_LIBRARY names one made before.
const QString& demoLibrary()
{
    static const QString folder = [] {
        const QString given = qEnvironmentVariable("LUMVALE_BENCH_EXPORT_LIBRARY");
        return given.isEmpty() ? makeDemoLibrary(kDemoAssets) : given;
    }();
    return folder;
}

// Incompressible bytes, as a camera's video has.
void writeNoise(const QString& path, qint64 bytes)
{
    QByteArray block(8 * MiB, Qt::Uninitialized);
    QRandomGenerator random(11);
    random.fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / sizeof(quint32));
    FileDescriptor file;
    if (sys::openPath(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, file, 0644) != 0)
        return;
    for (qint64 written = 0; written < bytes; written += block.size())
        sys::writeAll(file.get(), block.constData(), size_t(std::min<qint64>(block.size(), bytes - written)));
}

// Video assets of March 2024 with resources of `bytes` each.
void addVideos(LibraryWriter& writer, int count, qint64 bytes)
{
    const QString sources = freshFolder(QStringLiteral("videos"));
    QList<NewAsset> assets;
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("IMG_%1.MOV").arg(9000 + i);
        writeNoise(sources + u'/' + name, bytes);
        NewAsset asset;
        asset.creationDate = Date::fromQDateTime(QDateTime(QDate(2024, 3, 1 + i), QTime(12, 0), Qt::UTC));
        asset.mediaType = AssetMediaType::video;
        asset.pixelWidth = 3840;
        asset.pixelHeight = 2160;
        asset.duration = 60;
        asset.uniformTypeIdentifier = QStringLiteral("com.apple.quicktime-movie");
        asset.resources.append({AssetResourceType::video, sources + u'/' + name, name, asset.uniformTypeIdentifier,
                                ResourceAvailability::local});
        assets.append(asset);
    }
    writer.addAssets(assets);
    removeFolder(sources);
}

class GrantedPrompt : public AuthorizationPrompt {
public:
    Task<bool> askForAccess(const QString&) override { co_return true; }
};

// What the export hands to the file system, counted.
struct Instruments {
    std::shared_ptr<bench::SyncIntervals> syncs = std::make_shared<bench::SyncIntervals>();
    std::shared_ptr<bench::CountingFileIOService> fileSystem = std::make_shared<bench::CountingFileIOService>(syncs);
    std::shared_ptr<bench::CountingRecordLogIO> recordLog = std::make_shared<bench::CountingRecordLogIO>(syncs);
    std::shared_ptr<bench::CountingIO> destinationIO
        = std::make_shared<bench::CountingIO>(QString::fromLatin1(DestinationIO::kDestinationQueueLabel));
    std::shared_ptr<bench::CountingIO> readerIO
        = std::make_shared<bench::CountingIO>(QString::fromLatin1(DestinationIO::kPhotoLibraryReaderQueueLabel));

    qint64 mutatingCalls() const { return fileSystem->mutatingCalls() + recordLog->mutatingCalls(); }
};

// The export manager with its own per-asset job over the production pipeline,
// record stores in a records folder, the destination manager on a folder and
// the photo library manager, with originals, edits and Live Photo videos chosen.
class ExportSession {
public:
    ExportSession(const QString& library, const QString& records, const QString& destinationFolder)
        : m_connection(makeConnection(library, m_defaults))
        , m_library(m_connection, &m_activation)
        , m_pipelineLibrary(PhotoLibrary::open(library))
        , m_resources(std::make_shared<ResourceManager>(m_pipelineLibrary))
        , m_stagingJournal(std::make_shared<StagingJournal>(QFileInfo(records).path() + QStringLiteral("/StagingFiles")))
        , m_destination({&m_defaults, instruments.fileSystem,
                         std::make_shared<ProductionDestinationValidationProbe>(m_volumes),
                         std::make_shared<FolderBookmark>(m_volumes)})
        , m_timeline(std::make_unique<ExportRecordStore>(environment(records)))
        , m_collections(std::make_unique<CollectionExportRecordStore>(environment(records)))
        , m_router(*m_timeline, *m_collections)
        , m_records(m_router)
        , m_manager(services())
    {
        // A library kept on this computer: the simulated cloud download takes no time.
        m_resources->setSimulatedDownloadStepSeconds(0);
        m_manager.setVersionSelection(ExportVersionSelection::editedWithOriginals);
        m_manager.setLivePhotosPairedExport(true);
        m_timeline->configure(kRecordsDestinationId);
        m_collections->configure(kRecordsDestinationId);
        bench::await(select(destinationFolder));
        while (isLoading(*m_timeline) || isLoading(*m_collections))
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }

    bool isReady() const
    {
        return m_selected && m_timeline->state() == RecordStoreState::ready
            && m_collections->state() == RecordStoreState::ready;
    }
    qint64 assetCount()
    {
        qint64 total = 0;
        for (const PhotoLibraryYearCount& year : m_library.fetchYearCounts())
            total += year.count;
        return total;
    }

    Task<void> settleStores()
    {
        Task<void> timeline = m_timeline->waitUntilSettled();
        co_await std::move(timeline);
        Task<void> collections = m_collections->waitUntilSettled();
        co_await std::move(collections);
    }

    // Starts every year of the library and spins until the run has ended.
    void exportEveryYear()
    {
        for (const int year : m_library.years())
            m_manager.startExportYear(year);
        while (lv::test::ledgerOf(m_manager).holdsRunActivity())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }

    ExportManager& manager() { return m_manager; }

    Instruments instruments;

private:
    static std::shared_ptr<PhotoLibraryConnection> makeConnection(const QString& library, InMemoryUserDefaults& defaults)
    {
        defaults.setValue(PhotoLibraryAuthorization::kDefaultsKey, true);
        return std::make_shared<PhotoLibraryConnection>(
            library,
            std::make_shared<PhotoLibraryAuthorization>(library, defaults, std::make_unique<GrantedPrompt>()));
    }
    static bool isLoading(const RecordStoreBase& store)
    {
        return store.state() == RecordStoreState::loading || store.configurationPending();
    }
    RecordStoreEnvironment environment(const QString& records) const
    {
        return {records, instruments.fileSystem, instruments.recordLog, std::make_shared<ReconciliationFileChecker>(),
                std::make_shared<SystemClock>()};
    }
    ExportManager::Services services()
    {
        auto writer = std::make_shared<ProductionAssetResourceWriter>(
            ProductionAssetResourceWriter::Backend::library(m_pipelineLibrary, m_resources));
        auto reader = std::make_shared<ProductionLibraryAssetReader>(
            instruments.readerIO, m_pipelineLibrary,
            [connection = m_connection] { return connection->authorizationStatus(); });
        return {
            m_destination,
            m_records,
            nullptr,
            m_defaults,
            // No backup import runs during an export.
            [](ImportCoordinating::Host&, ExportQueueCoordinator&) {
                return std::make_unique<test::FakeImportCoordinator>();
            },
            {m_signposter, std::make_unique<GLibMainLoopActivityObserver>(), uptimeNanoseconds},
            nullptr,
            nullptr,
            nullptr,
            {},
            ExportManager::JobServices{writer, instruments.fileSystem, instruments.destinationIO, m_stagingJournal,
                                       reader, nullptr,
                                       std::make_shared<LiveVideoExportExecutor>(m_pipelineLibrary, m_resources),
                                       nullptr,
                                       std::make_shared<DestinationIO>(QStringLiteral("com.lumvale.app.staged-sync")),
                                       ExportManager::StagingJobLimits::forCores()},
            &m_router,
            &m_library,
        };
    }
    Task<void> select(QString folder)
    {
        Task<bool> selecting = m_destination.selectFolder(folder);
        m_selected = co_await std::move(selecting);
    }

    InMemoryUserDefaults m_defaults;
    std::shared_ptr<PhotoLibraryConnection> m_connection;
    ApplicationActivation m_activation;
    PhotoLibraryManager m_library;
    std::shared_ptr<PhotoLibrary> m_pipelineLibrary;
    std::shared_ptr<ResourceManager> m_resources;
    std::shared_ptr<StagingJournal> m_stagingJournal;
    std::shared_ptr<VolumeInfo> m_volumes = std::make_shared<VolumeInfo>();
    ExportDestinationManager m_destination;
    std::unique_ptr<ExportRecordStore> m_timeline;
    std::unique_ptr<CollectionExportRecordStore> m_collections;
    RecordStoreRouter m_router;
    RoutedExportRecordStores m_records;
    LoggingSignposter m_signposter {QStringLiteral("Export")};
    ExportManager m_manager;
    bool m_selected = false;
};

// Each entry below a folder by its name's bytes, with what a write would change.
struct EntryState {
    qint64 size = 0;
    quint64 inode = 0;
    qint64 modified = 0;
    qint64 changed = 0;
    friend bool operator==(const EntryState&, const EntryState&) = default;
};
using TreeState = std::map<std::string, EntryState>;

TreeState treeState(const QString& root)
{
    TreeState tree;
    const std::filesystem::path top(sys::encodedPath(root).toStdString());
    for (const auto& entry : std::filesystem::recursive_directory_iterator(top)) {
        struct stat status {};
        if (::lstat(entry.path().c_str(), &status) != 0)
            continue;
        tree[entry.path().lexically_relative(top).string()]
            = {status.st_size, status.st_ino, status.st_mtim.tv_sec * 1'000'000'000 + status.st_mtim.tv_nsec,
               status.st_ctim.tv_sec * 1'000'000'000 + status.st_ctim.tv_nsec};
    }
    return tree;
}

// The resource files an export writes, linked in a folder of their own.
QString resourceMirror(const QString& library)
{
    const QString mirror = freshFolder(QStringLiteral("mirror"));
    bench::linkExportedResources(library, mirror);
    return mirror;
}

// Seconds of `cp -r` of the mirror into `target` plus `sync -f` of the copy's
// file system: the same durability the export gives its destination, not a
// write-out of the whole machine.
double copyAndSync(const QString& mirror, const QString& target)
{
    settleDisk();
    const auto start = steady_clock::now();
    const bool copied = runCommand(QStringLiteral("cp"), {QStringLiteral("-r"), mirror, target})
        && runCommand(QStringLiteral("sync"), {QStringLiteral("-f"), target});
    const double seconds = duration<double>(steady_clock::now() - start).count();
    return copied ? seconds : 0;
}

// One export into fresh records and destination folders.
struct ExportRun {
    QString records = freshFolder(QStringLiteral("records"));
    QString destination = freshFolder(QStringLiteral("destination"));
    double seconds = 0;
    double outsideSyncSeconds = 0;
    qint64 destinationRoundTrips = 0;
    qint64 readerRoundTrips = 0;
    qint64 destinationSyncs = 0;
    qint64 recordSyncs = 0;
    qint64 assets = 0;
    qint64 peakResident = 0;
    std::optional<QString> failure;
};

// Fails unless the run exported every asset without a failure.
std::optional<QString> summaryFailure(ExportSession& session, qint64 assets)
{
    const std::optional<ManualExportSummary>& summary = session.manager().progressState().manualSummary();
    if (!summary)
        return QStringLiteral("no summary");
    if (summary->completedCount != assets || summary->failedCount != 0 || summary->failureMessage)
        return QStringLiteral("%1 of %2 exported, %3 failed: %4")
            .arg(summary->completedCount)
            .arg(assets)
            .arg(summary->failedCount)
            .arg(summary->failureMessage.value_or(QString()));
    return std::nullopt;
}

ExportRun exportLibrary(const QString& library)
{
    ExportRun run;
    settleDisk();
    ExportSession session(library, run.records, run.destination);
    if (!session.isReady()) {
        run.failure = QStringLiteral("the destination or the stores are not ready");
        return run;
    }
    run.assets = session.assetCount();
    bench::resetPeakResident();
    const auto start = steady_clock::now();
    session.exportEveryYear();
    const auto end = steady_clock::now();
    run.peakResident = bench::peakResidentBytes();
    run.seconds = duration<double>(end - start).count();
    run.outsideSyncSeconds = duration<double>(session.instruments.syncs->outside(start, end)).count();
    run.destinationRoundTrips = session.instruments.destinationIO->roundTrips.load();
    run.readerRoundTrips = session.instruments.readerIO->roundTrips.load();
    run.destinationSyncs = session.instruments.fileSystem->syncs();
    run.recordSyncs = session.instruments.recordLog->syncs();
    run.failure = summaryFailure(session, run.assets);
    return run;
}

using benchmark::Counter;

// The one-minute load average: the machine is shared, so every figure carries it.
double loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    return file.read(64).split(' ').value(0).toDouble();
}

void reportPerAsset(benchmark::State& state, const ExportRun& run)
{
    const double assets = double(run.assets);
    state.counters["assets"] = assets;
    state.counters["export_s"] = run.seconds;
    state.counters["assets_per_s"] = assets / run.seconds;
    state.counters["roundTrips_per_asset"] = double(run.destinationRoundTrips) / assets;
    state.counters["readerRoundTrips_per_asset"] = double(run.readerRoundTrips) / assets;
    state.counters["destinationSyncs_per_asset"] = double(run.destinationSyncs) / assets;
    state.counters["recordSyncs_per_asset"] = double(run.recordSyncs) / assets;
    state.counters["outsideSync_ms_per_asset"] = run.outsideSyncSeconds * 1000 / assets;
}

// Export and reference in the same iteration; the reference first, both from the page cache.
bool exportAgainstCopy(benchmark::State& state, const QString& library, ExportRun& run)
{
    const QString mirror = resourceMirror(library);
    const bench::FileTotals expected = bench::visibleFiles(mirror);
    state.counters["load_before"] = loadAverage();
    // Both are removed after the export, so that neither measurement follows a removal.
    const QString copy = freshFolder(QStringLiteral("cp")) + QStringLiteral("/copy");
    ageRemovedInodes();
    const double copySeconds = copyAndSync(mirror, copy);
    run = exportLibrary(library);
    removeFolder(copy);
    removeFolder(mirror);
    if (run.failure) {
        state.SkipWithError(qPrintable(*run.failure));
        return false;
    }
    const bench::FileTotals exported = bench::visibleFiles(run.destination);
    if (exported.files != expected.files || exported.bytes != expected.bytes) {
        state.SkipWithError(qPrintable(QStringLiteral("exported %1 files of %2 bytes, the library holds %3 of %4")
                                           .arg(exported.files)
                                           .arg(exported.bytes)
                                           .arg(expected.files)
                                           .arg(expected.bytes)));
        return false;
    }
    state.SetIterationTime(run.seconds);
    reportPerAsset(state, run);
    state.counters["files"] = double(exported.files);
    state.counters["MB"] = double(exported.bytes) / MiB;
    state.counters["cp_sync_s"] = copySeconds;
    state.counters["ratio"] = run.seconds / copySeconds;
    state.counters["load_after"] = loadAverage();
    return true;
}

// Exports that leave nothing behind for a later benchmark.
void exportAgainstCopyEachIteration(benchmark::State& state, const QString& library)
{
    for (auto _ : state) {
        ExportRun run;
        const bool exported = exportAgainstCopy(state, library, run);
        removeFolder(run.records);
        removeFolder(run.destination);
        if (!exported)
            break;
    }
}

// The folders of the last finished export of the demo library, for the second export.
std::optional<ExportRun>& exportedDemo()
{
    static std::optional<ExportRun> run;
    return run;
}

void fullExportOfDemoLibrary(benchmark::State& state)
{
    for (auto _ : state) {
        ExportRun run;
        if (!exportAgainstCopy(state, demoLibrary(), run))
            break;
        if (exportedDemo()) {
            removeFolder(exportedDemo()->records);
            removeFolder(exportedDemo()->destination);
        }
        exportedDemo() = run;
    }
}
BENCHMARK(fullExportOfDemoLibrary)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

// The stress case: the demo library with the few source files' names shared by
// every asset, so that each month holds hundreds of files of one name.
void fullExportOfSharedNamesLibrary(benchmark::State& state)
{
    static const QString library = makeDemoLibrary(kDemoAssets, {QStringLiteral("--shared-names")});
    exportAgainstCopyEachIteration(state, library);
}
BENCHMARK(fullExportOfSharedNamesLibrary)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

// Start to summary of an export of the demo library after a first one, in a new
// session (as after a restart) whose stores have loaded the history.
void secondExportWithNothingChanged(benchmark::State& state)
{
    if (!exportedDemo()) {
        exportedDemo() = exportLibrary(demoLibrary());
        if (exportedDemo()->failure) {
            state.SkipWithError(qPrintable(*exportedDemo()->failure));
            return;
        }
    }
    const ExportRun& first = *exportedDemo();
    for (auto _ : state) {
        ExportSession session(demoLibrary(), first.records, first.destination);
        bench::await(session.settleStores());
        const TreeState destinationBefore = treeState(first.destination);
        const TreeState recordsBefore = treeState(first.records);
        const qint64 mutatingBefore = session.instruments.mutatingCalls();

        const auto start = steady_clock::now();
        session.exportEveryYear();
        const double seconds = duration<double>(steady_clock::now() - start).count();
        state.SetIterationTime(seconds);

        const qint64 mutating = session.instruments.mutatingCalls() - mutatingBefore;
        const bool destinationKept = treeState(first.destination) == destinationBefore;
        const bool recordsKept = treeState(first.records) == recordsBefore;
        state.counters["start_to_summary_s"] = seconds;
        state.counters["mutatingCalls"] = double(mutating);
        state.counters["destinationUnchanged"] = destinationKept;
        state.counters["recordsUnchanged"] = recordsKept;
        state.counters["destinationEntries"] = double(destinationBefore.size());
        const std::optional<QString>& notice = session.manager().progressState().emptyRunMessage();
        if (!session.isReady() || notice != QStringLiteral("This year is already exported."))
            state.SkipWithError(qPrintable(QStringLiteral("no empty-run notice: %1").arg(notice.value_or(QString()))));
    }
}
BENCHMARK(secondExportWithNothingChanged)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

void eightVideosOf200MB(benchmark::State& state)
{
    static const QString library = [] {
        const QString folder = freshFolder(QStringLiteral("videos-library")) + QStringLiteral("/Library");
        LibraryWriter writer = LibraryWriter::create(folder);
        addVideos(writer, 8, 200 * MiB);
        return folder;
    }();
    exportAgainstCopyEachIteration(state, library);
}
BENCHMARK(eightVideosOf200MB)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

// The same small demo library exported without, then with, a 2 GB video among its assets.
void peakResidentWithA2GBVideo(benchmark::State& state)
{
    for (auto _ : state) {
        const QString library = makeDemoLibrary(kSmallDemoAssets);
        ExportRun without = exportLibrary(library);
        {
            LibraryWriter writer = LibraryWriter::open(library);
            addVideos(writer, 1, 2048 * MiB);
        }
        ExportRun with = exportLibrary(library);
        for (const ExportRun* run : {&without, &with}) {
            removeFolder(run->records);
            removeFolder(run->destination);
        }
        removeFolder(library);
        if (without.failure || with.failure) {
            state.SkipWithError(qPrintable(without.failure.value_or(with.failure.value_or(QString()))));
            break;
        }
        state.SetIterationTime(with.seconds);
        state.counters["peakWithout_MiB"] = double(without.peakResident) / MiB;
        state.counters["peakWith_MiB"] = double(with.peakResident) / MiB;
        state.counters["peakDelta_MiB"] = double(with.peakResident - without.peakResident) / MiB;
    }
}
BENCHMARK(peakResidentWithA2GBVideo)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

} // namespace
} // namespace lv
