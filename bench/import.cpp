// "Import Existing Backup…" over the demo library: a backup of every timeline
// asset (one file each, named and dated as the exporter writes them, sparse at
// the resources' sizes since matching reads no content while the dates tell the
// candidates apart) and 10,000 files of one album, imported into empty
// histories. Reports each stage, the main loop's longest stall and the peak
// memory per scanned file; then "Export All" to its notice. The two bulk imports
// are timed on their own at 100,000 records.
#include "benchsupport.h"

#include "export/exportmanager.h"
#include "export/exportmanagerfakes.h"
#include "export/routedexportrecordstores.h"
#include "import/backupscanner.h"
#include "import/importcoordinator.h"

#include "destination/destinationdirectoryaccess.h"
#include "model/runs/exportversionselection.h"
#include "photolibrary/applicationactivation.h"
#include "photolibrary/photolibraryconnection.h"
#include "photolibrary/photolibrarymanager.h"
#include "platform/async/glibmainloopactivityobserver.h"
#include "platform/core/inmemoryuserdefaults.h"
#include "platform/core/recordingsignposter.h"
#include "platform/photos/authorizationprompt.h"
#include "platform/photos/photolibraryauthorization.h"
#include "records/collectionbulkimport.h"
#include "records/collectionexportrecordstore.h"
#include "records/exportplacementresolver.h"
#include "records/exportrecordstore.h"
#include "records/recordstorerouter.h"
#include "records/timelinebulkimport.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QHash>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>

namespace lv {
namespace {

// Sets the size of the demo library, so wholeImport and libraryReading both work on 100,000
// assets. The bulk import benchmarks take their count from Arg and do not follow this constant.
constexpr int kAssets = 100'000;
// Caps the album members handed to the backup writer, not the files: a member with an original and
// an edited version can leave two files, one without a photo or video resource none.
constexpr int kAlbumFiles = 10'000;
const QString kAlbum = QStringLiteral("Family");

// getloadavg returns the number of samples it filled in, so anything but 1 means there is no
// figure. The -1 marks this, since a real load is never negative.
double loadAverage()
{
    double load = 0;
    return getloadavg(&load, 1) == 1 ? load : -1;
}

// The demo library the tool makes, once per process.
const QString& demoLibrary()
{
    // Function-local statics are built on first use and in this order, so the folder exists before
    // the library is made in it and is removed only when the process ends. Each Harness gets the
    // same path and shares one library on disk.
    static QTemporaryDir root;
    static const QString folder = [] {
        const QString path = root.filePath(QStringLiteral("Demo"));
        if (!bench::createDemoLibrary(path, kAssets))
            std::fprintf(stderr, "the demo library could not be made\n");
        return path;
    }();
    return folder;
}

// Answers yes without a dialog, so a request for access cannot hold up a run that has nobody at
// the screen.
class GrantingPrompt : public AuthorizationPrompt {
public:
    Task<bool> askForAccess(const QString&) override { co_return true; }
};

// The destination folder, its directory access the production one with the folder's identity.
class BackupFolder : public test::FakeExportDestination {
public:
    explicit BackupFolder(const QString& root) { folder = root; }
    std::shared_ptr<ExportDirectoryResolving> directoryAccess(qint64) override
    {
        // Each call builds a new access object and reads the folder's identity at that moment, so
        // the folder has to exist by then; Harness makes it at the start of its constructor. One
        // file service both reads the identity and backs the access object.
        const auto fileSystem = std::make_shared<ProductionFileIOService>();
        return std::make_shared<DestinationDirectoryAccess>(*folder, fileSystem->directoryIdentity(*folder, true),
                                                            fileSystem);
    }
};

// Jobs are held, never run: a queued job is a write the import failed to spare.
class HoldingExporter : public ExportJobExporting {
public:
    Task<std::optional<ExportFailureSignal>> exportJob(ExportJob, qint64) override
    {
        // Counts the job, writes nothing and returns no failure signal. wholeImport publishes the
        // number as exportAllQueuedJobs, where 0 means that no job reached the exporter.
        ++queued;
        co_return std::nullopt;
    }
    qint64 queued = 0;
};

// The condition is checked before each pass, so one that already holds processes no events.
// WaitForMoreEvents sleeps until something arrives, so the condition has to become true through
// work that wakes this loop.
void spinUntil(const std::function<bool()>& done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// Every asset of a fetch scope, in the library's order.
QList<AssetDescriptor> assetsOf(PhotoLibraryService& library, const PhotoFetchScope& scope)
{
    QList<AssetDescriptor> assets;
    // The captures live in the lambda object, not in the coroutine frame. The temporary lambda
    // lasts to the end of this full expression, and so through bench::await; keeping the task and
    // awaiting it in a later statement would leave the coroutine with dangling captures.
    bench::await([&library, &assets, scope]() -> Task<void> {
        PhotoLibraryService::AssetBatches batches = library.assetBatches(PhotoLibraryQuery{scope}, 2'000);
        for (;;) {
            Task<std::optional<QList<AssetDescriptor>>> next = batches.next();
            const std::optional<QList<AssetDescriptor>> batch = co_await std::move(next);
            // Only an empty optional ends the sequence. An empty batch would add nothing and the
            // loop would ask for the next one.
            if (!batch)
                co_return;
            assets += *batch;
        }
    }());
    return assets;
}

// Writes the files of a backup as the exporter names and dates them: each
// version STEM.EXT after the original's name (an edit keeps the original's
// stem and takes its own extension), a taken name STEM (1).EXT and so on.
class BackupWriter {
public:
    BackupWriter(PhotoLibraryService& library, ExportSettingsSnapshot settings)
        : m_library(library)
        , m_settings(settings)
    {
    }

    void write(const AssetDescriptor& asset, const QString& folder)
    {
        const QList<ResourceDescriptor> resources = m_library.resources(asset.id);
        // Returns the first match in the order of the asset's resources, not of the types listed.
        // The pointer leads into the local resources list, so it must not be kept beyond this
        // call.
        const auto find = [&resources](std::initializer_list<AssetResourceType> types) -> const ResourceDescriptor* {
            for (const ResourceDescriptor& resource : resources) {
                if (std::find(types.begin(), types.end(), resource.type) != types.end())
                    return &resource;
            }
            return nullptr;
        };
        // The original supplies the stem for every version, so an asset without a photo or video
        // resource adds no file at all.
        const ResourceDescriptor* original = find({AssetResourceType::photo, AssetResourceType::video});
        if (!original)
            return;
        // Cuts at the last dot only: "IMG_1.a.HEIC" gives the stem "IMG_1.a", and an edit whose
        // resource is named "Render.jpg" is then written as "IMG_1.a.jpg".
        const QString stem = original->originalFilename.section(u'.', 0, -2);
        for (const ExportVariant variant : variantsFor(m_settings.selection, asset, false, false, false)) {
            const ResourceDescriptor* source = variant == ExportVariant::edited
                ? find({AssetResourceType::fullSizePhoto, AssetResourceType::fullSizeVideo})
                : original;
            // An edited version without a full-size resource is passed over. A resource of unknown
            // size becomes a file of 0 bytes.
            if (source)
                writeFile(folder, stem, source->originalFilename.section(u'.', -1), source->fileSize.value_or(0),
                          *asset.creationDate);
        }
    }
    qint64 files() const { return m_files; }

private:
    void writeFile(const QString& folder, const QString& stem, const QString& extension, qint64 size, Date date)
    {
        // Taken names are kept per folder and in lower case, so "IMG_1.HEIC" and "img_1.heic"
        // collide within a folder: the second becomes "img_1 (1).heic". The same name in another
        // folder needs no suffix.
        QSet<QString>& taken = m_taken[folder];
        QString name = stem + u'.' + extension;
        for (int n = 1; taken.contains(name.toLower()); ++n)
            name = QStringLiteral("%1 (%2).%3").arg(stem).arg(n).arg(extension);
        taken.insert(name.toLower());
        // The set holds exactly one name right after a folder's first file is named, so the
        // directory is made once, just before that file is opened.
        if (taken.size() == 1)
            QDir().mkpath(folder);
        const QString path = folder + u'/' + name;
        // O_EXCL turns an existing file into an error instead of reusing it, so a clash that
        // m_taken did not foresee is reported. ftruncate then sets the length without writing any
        // data.
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0 || ::ftruncate(fd, size) != 0)
            std::fprintf(stderr, "could not write %s\n", qPrintable(path));
        ::close(fd);
        // This has to follow ftruncate, because a change of length sets the modification time to
        // the present and would replace a date given earlier.
        m_fileSystem.setTimestamps(path, date);
        ++m_files;
    }

    PhotoLibraryService& m_library;
    ExportSettingsSnapshot m_settings;
    ProductionFileIOService m_fileSystem;
    QHash<QString, QSet<QString>> m_taken;
    qint64 m_files = 0;
};

// The export manager with the real import coordinator over the production
// stores in a temporary state folder, the production library manager over the
// demo library, and the backup folder.
struct Harness {
    Harness()
    {
        QDir().mkpath(backupRoot);
        // The access flag is stored before the authorization receives these defaults, so it is
        // found whether they are read at construction or later.
        libraryDefaults.setValue(PhotoLibraryAuthorization::kDefaultsKey, true);
        const QString& libraryFolder = demoLibrary();
        connection = std::make_shared<PhotoLibraryConnection>(
            libraryFolder, std::make_shared<PhotoLibraryAuthorization>(libraryFolder, libraryDefaults,
                                                                       std::make_unique<GrantingPrompt>()));
        library = std::make_unique<PhotoLibraryManager>(connection, &activation);
        // Both stores are brought to rest before the manager and its coordinator are built around
        // them, so their first loading does not fall into a measured import.
        bench::configureUntilSettled(*timeline);
        bench::configureUntilSettled(*collections);
        // The services are given raw pointers to jobs, the library, the stores and the router, all
        // members of this struct, which therefore have to outlive the manager. The router and the
        // library are filled in before the services are moved away.
        ExportManager::Services services{
            destination,
            records,
            &jobs,
            defaults,
            ImportCoordinator::factory({library.get(), &destination, timeline.get(), collections.get(), nullptr}),
            {signposter, std::make_unique<GLibMainLoopActivityObserver>(), uptimeNanoseconds},
            std::make_shared<test::CountingRunActivity>(),
            nullptr,
            nullptr,
            {}};
        services.recordStoreRouter = &router;
        services.photoLibrary = library.get();
        manager = std::make_unique<ExportManager>(std::move(services));
        // writeBackup takes its settings snapshot later, so the backup is written under this
        // setting too. That fits BackupWriter, which makes one file per version and no companion
        // video for a photo.
        manager->setLivePhotosPairedExport(false);
    }
    ~Harness()
    {
        // The manager goes first, and one pass of the event loop then delivers what is already
        // queued while the stores, the library and the destination still exist.
        manager.reset();
        QCoreApplication::processEvents();
    }

    // Every timeline asset in its month folder, and the album's first files in its folder.
    qint64 writeBackup()
    {
        // One writer serves the timeline and the album, so its count runs on across both. The
        // total returned is the number wholeImport divides the memory figures by.
        BackupWriter writer(*library, manager->settingsSnapshot());
        const ExportPlacementResolver resolver;
        for (const int year : library->years()) {
            for (const AssetDescriptor& asset : assetsOf(*library, PhotoFetchScope::timeline(year))) {
                const ExportPlacement month = resolver.timelinePlacement(year, asset.creationDate->month());
                // The placement's path ends with a slash, as in "2019/01/". Dropping that
                // character gives the folder "2019/01", to which writeFile adds its own slash
                // before the name.
                writer.write(asset, backupRoot + u'/' + month.relativePath.chopped(1));
            }
        }
        timelineFiles = writer.files();
        QList<PhotoCollectionDescriptor> tree;
        bench::await([this, &tree]() -> Task<void> {
            Task<QList<PhotoCollectionDescriptor>> loading = library->loadCollectionTree();
            tree = co_await std::move(loading);
        }());
        for (const PhotoCollectionDescriptor& node : tree) {
            if (node.kind != PhotoCollectionDescriptor::Kind::album || node.title != kAlbum)
                continue;
            // mid returns the whole list when the album has fewer members than the cap, so a
            // smaller library needs no special case.
            const QList<AssetDescriptor> members = assetsOf(*library, PhotoFetchScope::album(*node.localIdentifier));
            for (const AssetDescriptor& asset : members.mid(0, kAlbumFiles))
                writer.write(asset, backupRoot + QStringLiteral("/Collections/Albums/") + kAlbum);
        }
        return writer.files();
    }

    // Path, size and modification time of every file of the backup.
    std::map<QString, std::pair<qint64, qint64>> backupFiles() const
    {
        std::map<QString, std::pair<qint64, qint64>> found;
        // Hidden files are listed so that a dot file left behind counts as a change. Folders are
        // not, so a new empty one goes unnoticed.
        QDirIterator entries(backupRoot, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (entries.hasNext()) {
            entries.next();
            const QFileInfo info = entries.fileInfo();
            found[info.filePath()] = {info.size(), info.lastModified().toMSecsSinceEpoch()};
        }
        return found;
    }

    // The members are initialized in this order and rely on it: the state folder, the paths inside
    // it, the stores over recordsRoot, then the router that refers to both stores and the wrapper
    // around the router. Destruction runs backwards, so the temporary folder goes last.
    QTemporaryDir state;
    QString recordsRoot = state.filePath(QStringLiteral("ExportRecords"));
    QString backupRoot = state.filePath(QStringLiteral("Backups"));
    InMemoryUserDefaults libraryDefaults;
    std::shared_ptr<PhotoLibraryConnection> connection;
    ApplicationActivation activation;
    std::unique_ptr<PhotoLibraryManager> library;
    std::unique_ptr<ExportRecordStore> timeline = bench::makeRecordStore<ExportRecordStore>(recordsRoot);
    std::unique_ptr<CollectionExportRecordStore> collections
        = bench::makeRecordStore<CollectionExportRecordStore>(recordsRoot);
    RecordStoreRouter router{*timeline, *collections};
    RoutedExportRecordStores records{router};
    BackupFolder destination{backupRoot};
    HoldingExporter jobs;
    InMemoryUserDefaults defaults;
    RecordingSignposter signposter{false};
    std::unique_ptr<ExportManager> manager;
    qint64 timelineFiles = 0;
};

const char* stageName(ImportCoordinating::Stage::Kind kind)
{
    using Kind = ImportCoordinating::Stage::Kind;
    switch (kind) {
    case Kind::scanningBackupFolder:
        return "scanS";
    case Kind::readingPhotosLibrary:
        return "libraryAndFingerprintsS";
    case Kind::matchingAssets:
        return "matchingS";
    case Kind::rebuildingLocalState:
        return "bulkImportsS";
    case Kind::reconcilingDiskState:
        return "pruneAndFlushS";
    case Kind::done:
        return "doneS";
    }
    return "otherS";
}

// The whole import, with the time spent in each published stage.
void wholeImport(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        Harness harness;
        const qint64 scanned = harness.writeBackup();
        ImportCoordinating& coordinator = harness.manager->importCoordinator();
        std::map<std::string, double> stages;
        QElapsedTimer sinceStage;
        std::optional<ImportCoordinating::Stage::Kind> current;
        const ObservableSubscription watching = coordinator.importStagePublisher().subscribe(
            [&](const std::optional<ImportCoordinating::Stage>& stage) {
                // Each publication charges the time since the last one to the stage that was
                // current until now. A stage published at 0 s, again at 2 s and replaced at 5 s
                // gets 2 + 3 = 5 s. A final stage with no publication after it gets no time.
                if (current)
                    stages[stageName(*current)] += double(sinceStage.nsecsElapsed()) / 1e9;
                current = stage ? std::optional(stage->kind) : std::nullopt;
                sinceStage.restart();
            });
        // The peak is reset first, so that the reading below is the present resident size and not
        // an older peak from writing the backup. Later figures are growth over this baseline.
        bench::resetPeakResident();
        const qint64 before = bench::peakResidentBytes();
        bench::StallMeter stalls(5);
        state.ResumeTiming();

        QElapsedTimer whole;
        whole.start();
        sinceStage.start();
        stalls.start();
        coordinator.startImport(false, false);
        // The wait ends as soon as the flag reads false, so it relies on startImport raising the
        // flag before it returns.
        stalls.runUntil([&coordinator] { return !coordinator.isImportingPublisher().value(); });
        const double seconds = double(whole.nsecsElapsed()) / 1e9;

        state.PauseTiming();
        stalls.stop();
        const qint64 peak = bench::peakResidentBytes();
        // With UseManualTime this value is the reported time, so neither writing the backup nor
        // the Export All run below is part of it.
        state.SetIterationTime(seconds);
        for (const auto& [name, time] : stages)
            state.counters[name] = time;
        state.counters["longestStallMs"] = stalls.longestStallMs();
        // What the stores keep of the import, measured once its transient state is freed.
        malloc_trim(0);
        const qint64 retained = qint64(bench::residentMiB("VmRSS:") * 1024 * 1024) - before;
        // With growth to the peak of 220,000,000 bytes, 55,000,000 of them retained, and 110,000
        // files, the three counters read 2,000, 500 and 1,500 bytes per file. The last is the
        // import's passing need on top of what stays resident.
        state.counters["peakBytesPerScannedFile"] = double(peak - before) / double(scanned);
        state.counters["retainedBytesPerScannedFile"] = double(retained) / double(scanned);
        state.counters["peakAboveLoadedStoresBytesPerScannedFile"] = double(peak - before - retained) / double(scanned);
        state.counters["loadAverage"] = loadAverage();
        if (const std::optional<ImportReport>& report = harness.manager->importResult()) {
            state.counters["timelineFiles"] = double(report->totalScanned);
            state.counters["matched"] = double(report->matchedCount);
            state.counters["ambiguous"] = double(report->ambiguousCount);
            state.counters["unmatched"] = double(report->unmatchedCount);
            state.counters["collectionFiles"] = double(report->collectionFilesScanned);
            state.counters["collectionMatched"] = double(report->collectionMatchedCount);
        } else {
            state.SkipWithError("the import published no report");
        }

        // "Export All" after the import: to its notice, with nothing queued or changed.
        const auto files = harness.backupFiles();
        QElapsedTimer exportAll;
        exportAll.start();
        harness.manager->startExportAll();
        // Also stops when the run activity is released without a notice, since waiting for the
        // notice alone might never end. The exportAllNotice counter tells the two outcomes apart.
        spinUntil([&harness] {
            return harness.manager->progressState().emptyRunMessage().has_value()
                || !test::ledgerOf(*harness.manager).holdsRunActivity();
        });
        state.counters["exportAllToNoticeS"] = double(exportAll.nsecsElapsed()) / 1e9;
        state.counters["exportAllNotice"] = harness.manager->progressState().emptyRunMessage() ? 1 : 0;
        // The notice can appear while the run is still held, so the jobs and files are compared
        // only after the activity is released.
        spinUntil([&harness] { return !test::ledgerOf(*harness.manager).holdsRunActivity(); });
        state.counters["exportAllQueuedJobs"] = double(harness.jobs.queued);
        state.counters["exportAllChangedFiles"] = harness.backupFiles() == files ? 0 : 1;
        state.ResumeTiming();
    }
}
BENCHMARK(wholeImport)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// The library side of timeline matching on its own: each month's assets loaded
// as the matcher loads them, then fingerprinted once through one cache.
void libraryReading(benchmark::State& state)
{
    // Built outside the loop, so its set-up is not timed. writeBackup is not called, as only the
    // library is read here.
    Harness harness;
    for (auto _ : state) {
        double loadingS = 0;
        double fingerprintingS = 0;
        qint64 assets = 0;
        // The cache is shared by all months of an iteration but made anew for the next, so each
        // iteration starts without stored fingerprints.
        BackupScanner::FingerprintCache cache;
        QElapsedTimer step;
        for (const int year : harness.library->years()) {
            for (int month = 1; month <= 12; ++month) {
                QList<AssetDescriptor> loaded;
                step.start();
                bench::await([&harness, &loaded, year, month]() -> Task<void> {
                    Task<QList<AssetDescriptor>> loading
                        = BackupScanner::loadAssets(PhotoFetchScope::timeline(year, month), *harness.library);
                    loaded = co_await std::move(loading);
                }());
                loadingS += double(step.nsecsElapsed()) / 1e9;
                // bench::await has returned with the month loaded, so restarting here keeps
                // loading and fingerprinting in separate sums.
                step.restart();
                assets += cache.fingerprints(loaded, *harness.library).size();
                fingerprintingS += double(step.nsecsElapsed()) / 1e9;
            }
        }
        state.counters["monthLoadsS"] = loadingS;
        state.counters["fingerprintsS"] = fingerprintingS;
        state.counters["assets"] = double(assets);
    }
    state.counters["loadAverage"] = loadAverage();
}
BENCHMARK(libraryReading)->Unit(benchmark::kMillisecond)->Iterations(1);

// A record per asset with one done version, as the import builds them.
QList<ExportRecord> timelineRecords(int count)
{
    QList<ExportRecord> records;
    records.reserve(count);
    for (int index = 0; index < count; ++index) {
        // Index 7 gives the year 2020, the month 8 and the path "2020/08/". As 12 is a multiple of
        // 6, the pairs repeat every 12 records: each year has just two months, 2019 for instance
        // January and July.
        const int year = 2019 + index % 6;
        const int month = 1 + index % 12;
        ExportRecord record{QStringLiteral("ASSET-%1/L0/001").arg(index), year, month,
                            QStringLiteral("%1/%2/").arg(year).arg(month, 2, 10, QLatin1Char('0')), {}};
        record.variants.insert(ExportVariant::original,
                               ExportVariantRecord{QStringLiteral("IMG_%1.HEIC").arg(index), ExportStatus::done,
                                                   Date(7.2e8), std::nullopt, std::nullopt, std::nullopt});
        records.append(std::move(record));
    }
    return records;
}

// Times one synchronous bulk import into a fresh, empty store, as the import makes it.
template <class Store>
void timeBulkImports(benchmark::State& state, const std::function<void(Store&)>& bulkImport,
                     const std::function<bool(const Store&)>& complete)
{
    QTemporaryDir folder;
    for (auto _ : state) {
        state.PauseTiming();
        // Removes what the previous iteration stored, so that each store starts empty; otherwise
        // later iterations would import over existing records.
        QDir(folder.path()).removeRecursively();
        auto store = bench::makeRecordStore<Store>(folder.path());
        bench::configureUntilSettled(*store);
        state.ResumeTiming();
        // The import runs between enter and leave, which have to stay paired. Both calls are
        // inside the timed part.
        store->mutationAdmission().enter();
        bulkImport(*store);
        store->mutationAdmission().leave();
        state.PauseTiming();
        if (!complete(*store))
            state.SkipWithError("not every record was imported");
        // The flush is awaited outside the timed part but before the store is dropped, since the
        // next iteration deletes the folder beneath it.
        bench::await(store->flushRecords());
        store.reset();
        state.ResumeTiming();
    }
    state.counters["loadAverage"] = loadAverage();
}

void timelineBulkImport(benchmark::State& state)
{
    const QList<ExportRecord> records = timelineRecords(int(state.range(0)));
    // The store type is spelled out because it cannot be deduced from lambdas passed as
    // std::function. The records are built once and shared by all iterations, so their
    // construction is not timed.
    timeBulkImports<ExportRecordStore>(
        state, [&records](ExportRecordStore& store) { bench::await(TimelineBulkImport::bulkImport(store, records)); },
        [&records](const ExportRecordStore& store) { return store.storedRecords().size() == records.size(); });
}
BENCHMARK(timelineBulkImport)->Arg(100'000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The records spread over ten album placements.
QList<CollectionImportBatch> collectionBatches(int count)
{
    constexpr int kPlacements = 10;
    QList<CollectionImportBatch> batches;
    for (int album = 0; album < kPlacements; ++album) {
        const QString name = QStringLiteral("Album %1").arg(album);
        batches.append({ExportPlacement{ExportPlacement::Kind::album, u"collections:album:"_qs + name, name, name,
                                        u"Collections/Albums/"_qs + name + u'/', Date(7.2e8)},
                        {}});
    }
    // Dealing the records out by remainder gives each album 10,000 of the 100,000: index 23 goes
    // to "Album 3". Each asset identifier occurs once, so no insert replaces an earlier record.
    for (int index = 0; index < count; ++index) {
        batches[index % kPlacements].records.insert(
            QStringLiteral("ASSET-%1/L0/001").arg(index),
            {{ExportVariant::original, ExportVariantRecord{QStringLiteral("IMG_%1.HEIC").arg(index), ExportStatus::done,
                                                           Date(7.2e8), std::nullopt, std::nullopt, std::nullopt}}});
    }
    return batches;
}

void collectionBulkImport(benchmark::State& state)
{
    const QList<CollectionImportBatch> batches = collectionBatches(int(state.range(0)));
    const qint64 expected = state.range(0);
    timeBulkImports<CollectionExportRecordStore>(
        state, [&batches](CollectionExportRecordStore& store) {
            bench::await(CollectionBulkImport::bulkImport(store, batches));
        },
        [&batches, expected](const CollectionExportRecordStore& store) {
            // Every record carries a single variant, so the number of variants found must equal
            // the number of records asked for.
            return CollectionBulkImport::recordedVariantCount(store, batches) == expected;
        });
}
BENCHMARK(collectionBulkImport)->Arg(100'000)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
} // namespace lv
