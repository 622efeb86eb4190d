// Destination figures: collision-free names in a folder of 100,000 files with
// 100,000 claimed names, a cached folder resolution, and the validation and
// safety verdict of a folder of 100,000 files with the main thread's stalls.
#include "benchsupport.h"
#include "destination/destinationdirectoryaccess.h"
#include "destination/destinationhistorysource.h"
#include "destination/destinationsafetyconfirmationstore.h"
#include "destination/destinationsafetymonitor.h"
#include "destination/exportdestinationmanager.h"
#include "destination/exportdestinationresolver.h"
#include "destination/productiondestinationvalidationprobe.h"
#include "persistence/files/filenameclaims.h"
#include "persistence/files/productionfileioservice.h"
#include "platform/async/spawn.h"
#include "platform/core/inmemoryuserdefaults.h"
#include "platform/fs/syscalls.h"
#include "platform/system/folderbookmark.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fcntl.h>

namespace lv {
namespace {

using Slot = ExportDestinationResolver::Slot;

constexpr int kFiles = 100'000;
constexpr int kClaims = 100'000;

// Makes an empty file. O_EXCL turns a name that already exists into a fatal error, so the number
// of calls is the number of files.
void createFile(const QString& path)
{
    FileDescriptor descriptor;
    if (sys::openPath(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, descriptor) != 0)
        qFatal("cannot create %s", qPrintable(path));
}

// IMG_0001.HEIC and its numbers 1 to 9,999 are taken, the even ones by files
// and the odd ones by claims of other assets; the other files and claims fill
// the folder and the claim map to 100,000 each.
struct CrowdedFolder {
    // Has to stay ahead of folder, which is initialised from its path.
    QTemporaryDir temporary;
    QString folder = QDir::cleanPath(temporary.path());
    ExportDestinationResolver::ClaimCounts claims;

    CrowdedFolder()
    {
        const auto collisionName = [](int n) {
            return n == 0 ? QStringLiteral("IMG_0001.HEIC") : QStringLiteral("IMG_0001 (%1).HEIC").arg(n);
        };
        int files = 0;
        // Even numbers become files and odd ones claims, starting with the plain name as number 0.
        // Up to 9,999 that is 5,000 of each, and the two loops below add 95,000 of each.
        for (int n = 0; n < ExportDestinationResolver::kMaximumCollisionNumber; ++n) {
            if (n % 2 == 0) {
                createFile(folder + u'/' + collisionName(n));
                ++files;
            } else {
                // Stored under claimKey() and not under the raw name, as the filler claims below
                // are, so that all claims have the same form of key.
                claims.insert(FilenameClaims<int>::claimKey(collisionName(n)), 1);
            }
        }
        // The prefixes P and C keep the fillers apart from each other and from the IMG names, so
        // no filler takes a number of the series. Padding to six digits gives names such as
        // P000042.JPG.
        for (int i = 0; files < kFiles; ++i, ++files)
            createFile(folder + QStringLiteral("/P%1.JPG").arg(i, 6, 10, QChar(u'0')));
        for (int i = 0; claims.size() < kClaims; ++i)
            claims.insert(FilenameClaims<int>::claimKey(QStringLiteral("C%1.JPG").arg(i, 6, 10, QChar(u'0'))), 1);
    }
};

// Built on first use and shared by the name benchmarks and the visible-folder one, so none of them
// may add or remove files or claims.
CrowdedFolder& crowdedFolder()
{
    static CrowdedFolder instance;
    return instance;
}

// Resolves the same slot again and again against the crowded folder, which is built before the
// timing starts. The asset's own claims are empty, so every claim in the map counts as another
// asset's.
void resolveName(benchmark::State& state, const QString& base)
{
    CrowdedFolder& crowded = crowdedFolder();
    const ExportDestinationResolver resolver;
    const Slot slot{crowded.folder, base + QStringLiteral(".HEIC"),
                    Slot::CollisionPolicy::suffix(base, QStringLiteral("HEIC"))};
    const ExportDestinationResolver::ClaimCounts own;
    for (auto _ : state)
        benchmark::DoNotOptimize(resolver.resolve(slot, crowded.claims, own));
}

void freeName(benchmark::State& state)
{
    // Neither a file nor a claim has this name, so the first candidate is already free.
    resolveName(state, QStringLiteral("IMG_0002"));
}
BENCHMARK(freeName)->Unit(benchmark::kMicrosecond);

void tenThousandCandidates(benchmark::State& state)
{
    // The plain name and its numbers up to 9,999 are taken, by files and claims in turn, so the
    // resolver has to get past all of them before it can find a free one.
    resolveName(state, QStringLiteral("IMG_0001"));
}
BENCHMARK(tenThousandCandidates)->Unit(benchmark::kMillisecond);

void cachedResolveDirectory(benchmark::State& state)
{
    QTemporaryDir temporary;
    const QString root = QDir::cleanPath(temporary.path());
    const auto fileSystem = std::make_shared<ProductionFileIOService>();
    DestinationDirectoryAccess access(root, fileSystem->directoryIdentity(root, true), fileSystem);
    // The full resolution happens here, before the timing; the loop repeats the same arguments and
    // so measures the answer from the cache.
    access.resolveDirectory(QStringLiteral("2024/05"), true);
    for (auto _ : state)
        benchmark::DoNotOptimize(access.resolveDirectory(QStringLiteral("2024/05"), true));
}
BENCHMARK(cachedResolveDirectory)->Unit(benchmark::kMicrosecond);

// Only hidden files: the safety scan has to read the whole listing.
struct HiddenFolder {
    QTemporaryDir temporary;
    QString folder = QDir::cleanPath(temporary.path());

    HiddenFolder()
    {
        for (int i = 0; i < kFiles; ++i)
            createFile(folder + QStringLiteral("/.P%1.JPG").arg(i, 6, 10, QChar(u'0')));
    }
};

// A settled, empty history whose wait ends at once. It has no changes to announce, hence the empty
// connection, and the verdict rests on the folder's contents.
class NoHistory : public DestinationHistorySource {
public:
    bool isLoading() const override { return false; }
    bool holdsHistory(const QString&) const override { return false; }
    Task<void> waitUntilSettled() override { co_return; }
    QMetaObject::Connection connectHistoryChanges(QObject*, std::function<void()>) override { return {}; }
};

// Forgets what is recorded, so no iteration finds the folder already confirmed.
class NoConfirmations : public DestinationSafetyConfirmationStore {
public:
    bool isConfirmed(const QString&) const override { return false; }
    void recordConfirmation(const QString&) override {}
};

// From choosing the folder to the safety verdict for its id, with a 5 ms timer
// measuring how late the main thread serves it.
void validateWithSafetyScan(benchmark::State& state, const QString& folder, bool expectedNeed)
{
    const auto volumes = std::make_shared<VolumeInfo>();
    double worstStall = 0;
    double worstVerdict = 0;
    for (auto _ : state) {
        // Everything below is new in each iteration, so no chosen folder or verdict carries over.
        // The monitor holds pointers to the others and comes after them, so it is destroyed first.
        InMemoryUserDefaults defaults;
        ExportDestinationManager manager({&defaults, std::make_shared<ProductionFileIOService>(),
                                          std::make_shared<ProductionDestinationValidationProbe>(volumes),
                                          std::make_shared<FolderBookmark>(volumes)});
        NoHistory timeline;
        NoHistory collection;
        NoConfirmations confirmations;
        DestinationSafetyMonitor monitor({&manager.identityObservable(), &timeline, &collection, &confirmations,
                                          DestinationSafetyMonitor::folderScan(&manager)});
        monitor.start();
        // Lets events already queued by starting the monitor run before the clock starts.
        QCoreApplication::processEvents();

        lv::bench::StallMeter stalls(5);
        QElapsedTimer clock;
        clock.start();
        stalls.start();
        const TaskHandle<bool> selection = spawn([&] { return manager.selectFolder(folder); });
        // The presence of a stable id is the sign that the verdict is in. There is no time limit,
        // so a verdict that does not come holds the benchmark here.
        while (!monitor.verdict().stableId)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const double verdictMs = clock.nsecsElapsed() / 1e6;
        stalls.stop();
        // The selection may still be running after the verdict, and it refers to the manager of
        // this iteration, so it has to finish before the locals go.
        while (!selection.isFinished())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        // Reports an error instead of a time when the verdict is wrong, so a scan that gives up
        // early cannot pass for a fast one.
        if (monitor.verdict().needsConfirmation != expectedNeed)
            state.SkipWithError("unexpected verdict");
        worstStall = std::max(worstStall, stalls.longestStallMs());
        worstVerdict = std::max(worstVerdict, verdictMs);
        // Manual time is given in seconds, so a verdict after 250 ms is entered as 0.25. Building
        // and tearing down the manager and monitor stay out of it.
        state.SetIterationTime(verdictMs / 1000);
    }
    state.counters["verdict_ms_max"] = worstVerdict;
    state.counters["main_stall_ms_max"] = worstStall;
}

void validateVisibleFolder(benchmark::State& state)
{
    // The folder is full of visible files, so a need for confirmation is expected.
    validateWithSafetyScan(state, crowdedFolder().folder, true);
}
BENCHMARK(validateVisibleFolder)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

void validateHiddenOnlyFolder(benchmark::State& state)
{
    // Built once, before the first measurement, and kept for later calls. Its files all begin with
    // a dot, so no confirmation is expected even after the full scan.
    static HiddenFolder hidden;
    validateWithSafetyScan(state, hidden.folder, false);
}
BENCHMARK(validateHiddenOnlyFolder)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

} // namespace
} // namespace lv
