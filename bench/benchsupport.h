#pragma once

// Helpers shared by the benchmark executables (header only: each bench/*.cpp is one program).

#include "destination/destinationfingerprintreader.h"
#include "persistence/files/destinationio.h"
#include "persistence/files/productionfileioservice.h"
#include "persistence/recordlog/productionjsonlrecordlogio.h"
#include "persistence/reconciliation/reconciliationfilechecker.h"
#include "persistence/recordstore/recordstorestate.h"
#include "platform/async/manualclock.h"
#include "photolibrary/photolibraryservice.h"
#include "platform/async/spawn.h"
#include "platform/core/inmemoryuserdefaults.h"
#include "platform/core/userdefaults.h"
#include "platform/photos/authorizationprompt.h"
#include "platform/fs/syscalls.h"
#include "platform/photos/photolibrary.h"
#include "platform/photos/photolibraryauthorization.h"
#include "platform/system/folderbookmark.h"
#include "platform/system/volumeinfo.h"
#include "records/exportrecordstore.h"
#include "records/recordstoreenvironment.h"
#include "records/timelinebulkimport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <malloc.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <atomic>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>

namespace lv::bench {

// Watches how long the main loop leaves a timer of the given interval unserved.
class StallMeter {
public:
    explicit StallMeter(int intervalMs)
        : m_intervalMs(intervalMs)
    {
        m_ticker.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_ticker, &QTimer::timeout, [this] {
            m_longestGapMs = std::max(m_longestGapMs, m_sinceTick.nsecsElapsed() / 1e6);
            m_sinceTick.restart();
            const double cpu = threadCpuMs();
            m_longestBusyMs = std::max(m_longestBusyMs, cpu - m_cpuAtTick);
            m_cpuAtTick = cpu;
        });
    }
    void start()
    {
        m_sinceTick.start();
        m_cpuAtTick = threadCpuMs();
        m_ticker.start(m_intervalMs);
    }
    void stop() { m_ticker.stop(); }
    // Serves the main loop until done() holds.
    void runUntil(const std::function<bool()>& done)
    {
        m_sinceTick.restart();
        while (!done())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    // The longest time between two ticks.
    double longestGapMs() const { return m_longestGapMs; }
    // How much longer than one interval the longest gap was.
    double longestStallMs() const { return std::max(0.0, m_longestGapMs - m_intervalMs); }
    // The most CPU time the main thread spent between two ticks: on a loaded machine a
    // gap can be long while the thread waited for a core, not for its own work.
    double longestBusyMs() const { return m_longestBusyMs; }

    // The CPU time the calling thread has used.
    static double threadCpuMs()
    {
        timespec now {};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
    }

private:

    int m_intervalMs;
    QElapsedTimer m_sinceTick;
    QTimer m_ticker;
    double m_longestGapMs = 0;
    double m_longestBusyMs = 0;
    double m_cpuAtTick = 0;
};

// Grants the photo library at once.
class GrantingPrompt : public AuthorizationPrompt {
public:
    Task<bool> askForAccess(const QString&) override { co_return true; }
};

// Serves the main loop until done() holds, checking at least every 5 ms.
inline void spinUntil(const std::function<bool()>& done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

// The destination executor, counting the closures it is handed.
class CountingIO : public DestinationIOExecuting {
public:
    explicit CountingIO(const QString& label = QStringLiteral("bench-destination-io"))
        : m_queue(label)
    {
    }

    std::atomic<qint64> roundTrips = 0;

protected:
    Task<void> runBlocking(std::function<void()> work) override
    {
        ++roundTrips;
        Task<void> running = m_queue.run(std::move(work));
        co_await std::move(running);
    }

private:
    DestinationIO m_queue;
};

// Camera-like content: smooth light with sensor noise, so the files have a
// realistic size (a few megabytes) rather than compressing to nothing.
inline QImage cameraPicture(QSize size)
{
    QImage image(size, QImage::Format_RGB888);
    QPainter painter(&image);
    QLinearGradient light(0, 0, size.width(), size.height());
    light.setColorAt(0, QColor(40, 90, 160));
    light.setColorAt(1, QColor(230, 180, 90));
    painter.fillRect(image.rect(), light);
    painter.end();
    QRandomGenerator random(7);
    for (int y = 0; y < size.height(); ++y) {
        uchar* line = image.scanLine(y);
        for (int x = 0; x < size.width() * 3; ++x)
            line[x] = uchar(std::clamp(int(line[x]) + int(random.bounded(24)) - 12, 0, 255));
    }
    return image;
}

// A figure of /proc/self/status ("VmRSS:", "VmHWM:"), in MiB.
inline double residentMiB(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

// The process's peak resident memory, which resetPeakResident() resets.
inline qint64 peakResidentBytes()
{
    return qint64(residentMiB("VmHWM:") * 1024 * 1024);
}

// Hands freed heap back first, so that a fixture's garbage does not count.
inline void resetPeakResident()
{
    malloc_trim(0);
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

struct FileTotals {
    qint64 files = 0;
    qint64 bytes = 0;
};

// The regular files below a folder whose names do not start with a dot.
inline FileTotals visibleFiles(const QString& root)
{
    FileTotals totals;
    const std::filesystem::path top(sys::encodedPath(root).toStdString());
    for (const auto& entry : std::filesystem::recursive_directory_iterator(top)) {
        if (entry.is_regular_file() && !entry.path().filename().string().starts_with('.')) {
            ++totals.files;
            totals.bytes += qint64(entry.file_size());
        }
    }
    return totals;
}

// Hard links in `mirror` to the resource files an export of the timeline's
// originals, edits and Live Photo videos writes (all but the edits' adjustment data).
inline void linkExportedResources(const QString& library, const QString& mirror)
{
    const std::shared_ptr<PhotoLibrary> catalog = PhotoLibrary::open(library);
    const FetchResult<Asset> timeline = catalog->fetchAssets();
    for (qsizetype i = 0; i < timeline.count(); ++i) {
        for (const AssetResource& resource : catalog->resources(timeline.object(i))) {
            if (resource.type == AssetResourceType::adjustmentData)
                continue;
            const QString link = mirror + u'/' + resource.relativePath;
            QDir().mkpath(link.left(link.lastIndexOf(u'/')));
            ::link(sys::encodedPath(library + QStringLiteral("/resources/") + resource.relativePath).constData(),
                   sys::encodedPath(link).constData());
        }
    }
}

// Runs the task on the main loop until it ends; its exception is rethrown.
inline void await(Task<void> task)
{
    std::exception_ptr failure;
    const auto handle = spawn([&task, &failure]() -> Task<void> {
        try {
            co_await std::move(task);
        } catch (...) {
            failure = std::current_exception();
        }
    });
    while (!handle.isFinished())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (failure)
        std::rethrow_exception(failure);
}

// A record store of the production file services over a records folder.
template <class Store>
std::unique_ptr<Store> makeRecordStore(const QString& recordsRoot)
{
    return std::make_unique<Store>(RecordStoreEnvironment{
        recordsRoot, std::make_shared<ProductionFileIOService>(), std::make_shared<ProductionJSONLRecordLogIO>(),
        std::make_shared<ReconciliationFileChecker>(), std::make_shared<ManualClock>()});
}

// Configures the store for the destination "D" and spins the loop until it settles.
template <class Store>
void configureUntilSettled(Store& store)
{
    store.configure(QStringLiteral("D"));
    while (store.state() == RecordStoreState::loading || store.configurationPending())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// The records taken into a configured timeline store as its bulk import does,
// flushed, and checkpointed.
inline void importCheckpointed(ExportRecordStore& store, const QList<ExportRecord>& incoming)
{
    store.mutationAdmission().enter();
    await(TimelineBulkImport::bulkImport(store, incoming));
    store.mutationAdmission().leave();
    await([&store]() -> Task<void> {
        Task<void> flushed = store.flushRecords();
        co_await std::move(flushed);
    }());
    const TaskHandle<void> checkpoint = store.checkpointIfNeeded(true);
    while (checkpoint.isValid() && !checkpoint.isFinished())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// A history of one done original per asset id for the destination `id`, `count`
// records over five years, checkpointed.
inline void writeTimelineHistory(const QString& recordsRoot, const QString& id, int count)
{
    const std::unique_ptr<ExportRecordStore> store = makeRecordStore<ExportRecordStore>(recordsRoot);
    store->configure(id);
    while (store->state() == RecordStoreState::loading || store->configurationPending())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QList<ExportRecord> incoming;
    incoming.reserve(count);
    for (int index = 0; index < count; ++index) {
        ExportRecord record{QStringLiteral("BENCH-%1/L0/001").arg(index), 2020 + index % 5, 1 + index % 12,
                            QStringLiteral("%1/%2/").arg(2020 + index % 5).arg(1 + index % 12, 2, 10, QLatin1Char('0')),
                            {}};
        record.variants.insert(ExportVariant::original, ExportVariantRecord{QStringLiteral("IMG_%1.JPG").arg(index),
                                                                            ExportStatus::done, Date(7.2e8), {}, {}, {}});
        incoming.append(std::move(record));
    }
    importCheckpointed(*store, incoming);
}

// Every asset of the library's timeline with the year whose scan returns it.
inline QList<std::pair<int, AssetDescriptor>> timelineAssets(PhotoLibraryService& library)
{
    QList<std::pair<int, AssetDescriptor>> assets;
    await([&library, &assets]() -> Task<void> {
        for (const int year : library.years()) {
            PhotoLibraryService::AssetBatches batches
                = library.assetBatches(PhotoLibraryQuery{PhotoFetchScope::timeline(year)}, 2'000);
            for (;;) {
                Task<std::optional<QList<AssetDescriptor>>> next = batches.next();
                const std::optional<QList<AssetDescriptor>> batch = co_await std::move(next);
                if (!batch)
                    break;
                for (const AssetDescriptor& asset : *batch)
                    assets.append({year, asset});
            }
        }
    }());
    return assets;
}

// Grants the photo library and selects `destination` in the defaults, then writes a
// history of `records` records for it under the state root; false when the folder
// has no fingerprint.
inline bool seedDestination(UserDefaults& defaults, const QString& destination, const QString& stateRoot, int records)
{
    const auto volumes = std::make_shared<const VolumeInfo>();
    defaults.setValue(PhotoLibraryAuthorization::kDefaultsKey, true);
    defaults.setValue(QStringLiteral("ExportDestinationBookmark"), FolderBookmark(volumes).create(destination));
    const std::optional<DestinationFingerprint> fingerprint = DestinationFingerprintReader(volumes).read(destination);
    if (!fingerprint)
        return false;
    writeTimelineHistory(stateRoot + QStringLiteral("/ExportRecords"), fingerprint->stableId(), records);
    return true;
}

// Where a demo library of `assets` assets is kept between runs: under the folder
// named in LUMVALE_BENCH_DEMO_LIBRARIES, when set (making and removing one of
// 100,000 assets takes minutes); else empty.
inline QString keptDemoLibraryFolder(int assets)
{
    const QString root = qEnvironmentVariable("LUMVALE_BENCH_DEMO_LIBRARIES");
    return root.isEmpty() ? QString() : root + QStringLiteral("/Demo %1").arg(assets);
}

#ifdef LUMVALE_LIBRARY_TOOL
// Makes the demo library of `assets` assets in `folder` with the tool, in a
// process of its own so that this one starts cold.
inline bool createDemoLibrary(const QString& folder, int assets, const QStringList& options = {})
{
    QProcess tool;
    tool.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    tool.start(QStringLiteral(LUMVALE_LIBRARY_TOOL),
               QStringList {QStringLiteral("demo"), folder, QStringLiteral("--assets"), QString::number(assets)}
                   + options);
    return tool.waitForFinished(-1) && tool.exitCode() == 0;
}

// The demo library of `assets` assets: the kept one (made there the first time),
// else one made in `scratch`. Empty when it could not be made.
inline QString demoLibraryFolder(int assets, const QTemporaryDir& scratch)
{
    const QString kept = keptDemoLibraryFolder(assets);
    const QString folder = kept.isEmpty() ? scratch.filePath(QStringLiteral("Demo %1").arg(assets)) : kept;
    if (!QFileInfo::exists(folder) && !createDemoLibrary(folder, assets)) {
        std::fprintf(stderr, "the demo library could not be made\n");
        return {};
    }
    return folder;
}

// The demo library and a destination whose history records all of it, made in a
// throwaway application before the measured one.
struct SeededDemo {
    QTemporaryDir profile;
    QString stateRoot = profile.filePath(QStringLiteral("state"));
    QString destination = profile.filePath(QStringLiteral("Backups"));
    std::shared_ptr<InMemoryUserDefaults> defaults = std::make_shared<InMemoryUserDefaults>();
    QString library;

    // False when the library or the history could not be made; `more` adds to the
    // library while the throwaway application runs.
    bool seed(int argc, char** argv, int assets, const std::function<void(SeededDemo&)>& more = {})
    {
        QDir().mkpath(destination);
        QCoreApplication seeding(argc, argv);
        library = demoLibraryFolder(assets, profile);
        if (library.isEmpty() || !seedDestination(*defaults, destination, stateRoot, assets))
            return false;
        if (more)
            more(*this);
        return true;
    }
};
#endif

} // namespace lv::bench
