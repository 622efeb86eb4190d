/*
 * Times opening, querying, observing and filling a photo library with Google Benchmark. The
 * reading benchmarks and the edit benchmark share one demo library, made the first time demo() is
 * called and kept until the process exits. Their queries start from the options of timeline() and
 * narrow them by local dates. The cold variants drop the catalog's cached pages outside the timed
 * part. Order matters at the registrations: the first-call figure must be taken before another
 * benchmark has opened the library, and the edit benchmark, which changes it, comes after the
 * readers.
 */
#include "benchsupport.h"
#include "platform/photos/librarychange.h"
#include "platform/photos/librarychangeobserver.h"
#include "platform/photos/librarywriter.h"
#include "platform/photos/photolibrary.h"
#include "platform/fs/syscalls.h"

#include <benchmark/benchmark.h>

#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>

namespace {

constexpr int kAssets = 100000;

lv::Date localDate(int year, int month)
{
    // The bound is local midnight, so localDate(2022, 7) is 1 July 2022, 00:00, in the machine's
    // own time zone. The month must be 1 to 12, or QDate is invalid.
    return lv::Date::fromQDateTime(QDateTime(QDate(year, month, 1), QTime(0, 0), Qt::LocalTime));
}

// The demo library of 100,000 assets, made by the tool in a process of its own
// so that this one starts cold.
struct DemoLibrary {
    // Must stay above folder: members are initialised in declaration order, and folder's
    // initialiser uses root.
    QTemporaryDir root;
    QString folder = lv::bench::demoLibraryFolder(kAssets, root);
};

DemoLibrary& demo()
{
    static DemoLibrary instance;
    return instance;
}

QString catalogPath()
{
    return demo().folder + QStringLiteral("/catalog.sqlite");
}

// Drops the catalog's pages from the page cache, so that the next open reads the disk.
void evictCatalog()
{
    lv::FileDescriptor catalog;
    if (lv::sys::openPath(catalogPath(), O_RDONLY | O_CLOEXEC, catalog) == 0)
        lv::sys::dropCachedPages(catalog.get(), 0, 0);
}

lv::FetchOptions timeline()
{
    lv::FetchOptions options;
    options.sort = lv::FetchOptions::Sort::creationDateAscending;
    return options;
}

// The year list the way the timeline builds it: all assets oldest first, the
// years of the first and the last, then one counting fetch per year between.
qint64 yearCounts(const lv::PhotoLibrary& library)
{
    const lv::FetchResult<lv::Asset> all = library.fetchAssets(timeline());
    if (all.isEmpty())
        return 0;
    // Ascending order makes the first object the oldest. Both dates are dereferenced, so the first
    // and the last asset must have one.
    const int first = all.firstObject()->creationDate->year();
    const int last = all.lastObject()->creationDate->year();
    qint64 total = 0;
    // Both ends are counted: a first year of 2019 and a last of 2022 give four fetches, 2022 down
    // to 2019.
    for (int year = last; year >= first; --year) {
        lv::FetchOptions range = timeline();
        range.creationDateStart = localDate(year, 1);
        // One year's end is the next year's start, so the ranges leave no gap between them.
        range.creationDateEnd = localDate(year + 1, 1);
        total += library.fetchAssets(range).count();
    }
    return total;
}

// Registered first: the one call that finds nothing of the library in this process.
void yearCountsFirstCallOfProcess(benchmark::State& state)
{
    // Fetched ahead of the loop, so that making the demo library isn't part of the time.
    const QString folder = demo().folder;
    for (auto _ : state) {
        const auto library = lv::PhotoLibrary::open(folder);
        benchmark::DoNotOptimize(yearCounts(*library));
    }
}

void yearCountsOfANewlyOpenedLibrary(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        evictCatalog();
        state.ResumeTiming();
        // The open is timed here along with the counting. The library is local to the iteration,
        // so it is released before the next round evicts the pages.
        const auto library = lv::PhotoLibrary::open(demo().folder);
        state.counters["assets"] = double(yearCounts(*library));
    }
}

void openLibrary(benchmark::State& state)
{
    const QString folder = demo().folder;
    // The returned library is a temporary, so each iteration times the release as well as the
    // open.
    for (auto _ : state)
        benchmark::DoNotOptimize(lv::PhotoLibrary::open(folder));
}

lv::FetchOptions month()
{
    lv::FetchOptions options = timeline();
    options.creationDateStart = localDate(2022, 6);
    options.creationDateEnd = localDate(2022, 7);
    return options;
}

// One month's objects from a library opened just before, its pages not cached.
void monthObjectsCold(benchmark::State& state)
{
    qsizetype count = 0;
    for (auto _ : state) {
        state.PauseTiming();
        evictCatalog();
        // Opened after the eviction but off the clock: pages that the open itself reads are back
        // in the cache when timing resumes. The figure covers the fetch and the making of the
        // objects.
        const auto library = lv::PhotoLibrary::open(demo().folder);
        state.ResumeTiming();
        const lv::FetchResult<lv::Asset> assets = library->fetchAssets(month());
        count = assets.count();
        benchmark::DoNotOptimize(assets.objects(0, count));
    }
    state.counters["assets"] = double(count);
}

void monthObjectsWarm(benchmark::State& state)
{
    // One library serves all iterations, so whatever the first ones left in memory helps the later
    // ones.
    const auto library = lv::PhotoLibrary::open(demo().folder);
    qsizetype count = 0;
    for (auto _ : state) {
        const lv::FetchResult<lv::Asset> assets = library->fetchAssets(month());
        count = assets.count();
        benchmark::DoNotOptimize(assets.objects(0, count));
    }
    state.counters["assets"] = double(count);
}

// Times what an observer of the whole timeline spends on one notification.
class TimelineObserver : public lv::LibraryChangeObserver {
public:
    explicit TimelineObserver(lv::FetchResult<lv::Asset> timeline)
        : m_timeline(std::move(timeline))
    {
    }

    void photoLibraryDidChange(const lv::LibraryChange& change) override
    {
        QElapsedTimer timer;
        timer.start();
        // Only this call is measured. The lock is taken afterwards, so waiting for the mutex
        // doesn't count.
        const auto details = change.changeDetails(m_timeline);
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        std::lock_guard lock(m_mutex);
        // Moves the baseline forward, so the next notification is compared with the state after
        // this edit. Without it the second edit would show two changed indexes and fail the check
        // below.
        if (details)
            m_timeline = details->fetchResultAfterChanges;
        m_seconds = seconds;
        m_changed = details && details->changedIndexes.size() == 1;
        m_notified.notify_all();
    }

    // Seconds the last notification took, or a negative value without one.
    double awaitNotification()
    {
        std::unique_lock lock(m_mutex);
        m_seconds = -1;
        // The predicate guards against spurious wakeups. After a timeout m_seconds is still -1, so
        // the result is negative whatever m_changed was left at.
        m_notified.wait_for(lock, std::chrono::seconds(5), [this] { return m_seconds >= 0; });
        return m_changed ? m_seconds : -1;
    }

private:
    lv::FetchResult<lv::Asset> m_timeline;
    std::mutex m_mutex;
    std::condition_variable m_notified;
    double m_seconds = -1;
    bool m_changed = false;
};

void changeDetailsOfOneEdit(benchmark::State& state)
{
    QTemporaryDir scratch;
    const QString edited = scratch.filePath("FullSizeRender.jpg");
    QFile file(edited);
    if (file.open(QIODevice::WriteOnly))
        file.write(QByteArray(4096, 'x'));
    file.close();
    const auto library = lv::PhotoLibrary::open(demo().folder);
    const lv::FetchResult<lv::Asset> all = library->fetchAssets(timeline());
    TimelineObserver observer(all);
    library->registerChangeObserver(&observer);
    lv::LibraryWriter writer = lv::LibraryWriter::open(demo().folder);
    qsizetype next = 1;
    for (auto _ : state) {
        const QString asset = all.object(next).localIdentifier;
        // Steps through the timeline as 1, 7920, 15839 and so on. 7919 is prime and shares no
        // factor with 100,000, so no asset comes up twice in a run.
        next = (next + 7919) % all.count();
        writer.edit(asset, {lv::NewResource{lv::AssetResourceType::fullSizePhoto, edited}});
        const double seconds = observer.awaitNotification();
        if (seconds < 0) {
            state.SkipWithError("no notification of the edit");
            break;
        }
        // Reports the observer's own measurement, so neither the edit nor the wait for its
        // notification is in the figure.
        state.SetIterationTime(seconds);
    }
    // The library was given a pointer to a local, so it must be taken back before the function
    // returns. The error path breaks out of the loop and gets here too.
    library->unregisterChangeObserver(&observer);
}

void insertThousandInOneTransaction(benchmark::State& state)
{
    QTemporaryDir root;
    lv::LibraryWriter writer = lv::LibraryWriter::create(root.filePath("Photo Library"));
    const QString source = root.filePath("photo.jpg");
    QFile file(source);
    if (file.open(QIODevice::WriteOnly))
        file.write(QByteArray(64 * 1024, 'x'));
    file.close();
    for (auto _ : state) {
        // Building the list is timed with the insert. The library isn't reset, so five iterations
        // leave 5,000 assets in it.
        QList<lv::NewAsset> assets;
        for (int i = 0; i < 1000; ++i) {
            lv::NewAsset asset;
            asset.creationDate = lv::Date(1000.0 * i);
            asset.resources.append({lv::AssetResourceType::photo, source, QStringLiteral("IMG.JPG"),
                                    QStringLiteral("public.jpeg")});
            assets.append(asset);
        }
        benchmark::DoNotOptimize(writer.addAssets(assets));
    }
}

} // namespace

// One iteration only, since a second would find the library already used by this process.
BENCHMARK(yearCountsFirstCallOfProcess)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(yearCountsOfANewlyOpenedLibrary)->Unit(benchmark::kMillisecond);
BENCHMARK(openLibrary)->Unit(benchmark::kMillisecond);
BENCHMARK(monthObjectsCold)->Unit(benchmark::kMillisecond);
BENCHMARK(monthObjectsWarm)->Unit(benchmark::kMillisecond);
// The count is fixed because the library would otherwise choose it from the short manual times and
// make far more edits.
BENCHMARK(changeDetailsOfOneEdit)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(insertThousandInOneTransaction)->Unit(benchmark::kMillisecond)->Iterations(5);
