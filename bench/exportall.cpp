// "Export All" over the demo library: with nothing exported, the time from the
// start to the first job's begin (which waits for the planning of every year),
// the main loop's long turns while the years are planned and the resident memory the queued jobs take; with everything exported
// and every file present, "Export All" to its notice and an automatic run over
// the whole timeline to its summary, each with nothing written and with the main
// loop's longest stall; and the whole run to its end with jobs that finish at
// once, with and without the export toolbar, progress strip and destination
// banner shown.
#include "benchsupport.h"

#include "export/exportmanager.h"
#include "export/exportmanagerfakes.h"
#include "export/routedexportrecordstores.h"
#include "support/fakedesktopaccessibility.h"

#include "destination/exportdestinationmanager.h"
#include "destination/productiondestinationvalidationprobe.h"
#include "persistence/files/productionfileioservice.h"
#include "model/runs/exportversionselection.h"
#include "photolibrary/applicationactivation.h"
#include "photolibrary/photolibraryconnection.h"
#include "photolibrary/photolibrarymanager.h"
#include "platform/async/continuation.h"
#include "platform/async/glibmainloopactivityobserver.h"
#include "platform/core/inmemoryuserdefaults.h"
#include "platform/core/json.h"
#include "platform/core/recordingsignposter.h"
#include "platform/photos/authorizationprompt.h"
#include "platform/photos/photolibraryauthorization.h"
#include "platform/system/folderbookmark.h"
#include "platform/system/volumeinfo.h"
#include "records/collectionexportrecordstore.h"
#include "records/exportplacementresolver.h"
#include "records/exportrecordstore.h"
#include "records/recordstorerouter.h"
#include "app/appenvironment.h"
#include "autoexport/autosyncmanager.h"
#include "persistence/autoexport/systemautosyncclock.h"
#include "platform/async/mainthread.h"
#include "platform/system/accessibilitysettings.h"
#include "ui/export/destinationstatusbanner.h"
#include "ui/export/exportprogressbar.h"
#include "ui/export/exporttoolbarview.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QVBoxLayout>
#include <QWindow>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QJsonObject>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <vector>

namespace lv {
namespace {

// Demo libraries made by the tool, one per size, kept for the whole process.
const QString& demoLibrary(int assets)
{
    static QTemporaryDir root;
    static QHash<int, QString> folders;
    if (!folders.contains(assets)) {
        folders.insert(assets, bench::demoLibraryFolder(assets, root));
    }
    return folders[assets];
}

class GrantingPrompt : public AuthorizationPrompt {
public:
    Task<bool> askForAccess(const QString&) override { co_return true; }
};

// A per-asset job that notes when the first one begins and holds it until let go,
// so that every other job stays queued.
class HeldJobExporter : public ExportJobExporting {
public:
    Task<std::optional<ExportFailureSignal>> exportJob(ExportJob, qint64) override
    {
        if (!firstBegin)
            firstBegin = clock.nsecsElapsed();
        return withCheckedContinuation<std::optional<ExportFailureSignal>>(
            [this](Continuation<std::optional<ExportFailureSignal>> resume) { held.append(std::move(resume)); });
    }
    void letGo()
    {
        for (Continuation<std::optional<ExportFailureSignal>>& resume : std::exchange(held, {}))
            resume.resume(std::nullopt);
    }

    QElapsedTimer clock;
    std::optional<qint64> firstBegin;
    QList<Continuation<std::optional<ExportFailureSignal>>> held;
};

// Ends every job on a later turn of the main loop, as a pipeline with nothing to
// write would: what is left is the queue's, the records' and the views' work.
class PromptJobExporter : public ExportJobExporting {
public:
    Task<std::optional<ExportFailureSignal>> exportJob(ExportJob, qint64) override
    {
        return withCheckedContinuation<std::optional<ExportFailureSignal>>(
            [](Continuation<std::optional<ExportFailureSignal>> resume) {
                postToMainThread([resume] { resume.resume(std::nullopt); });
            });
    }
};

void spinUntil(const std::function<bool()>& done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// The export manager over the production stores in a temporary state folder, the
// production photo library manager over a demo library and the production
// destination manager on a destination folder.
struct Harness {
    // Jobs are held at their begin unless an exporter is given.
    explicit Harness(int assets, ExportJobExporting* exporter = nullptr)
        : libraryFolder(demoLibrary(assets))
    {
        QDir().mkpath(destinationRoot);
        bench::await(selectDestination());
        libraryDefaults.setValue(PhotoLibraryAuthorization::kDefaultsKey, true);
        connection = std::make_shared<PhotoLibraryConnection>(
            libraryFolder, std::make_shared<PhotoLibraryAuthorization>(libraryFolder, libraryDefaults,
                                                                       std::make_unique<GrantingPrompt>()));
        library = std::make_unique<PhotoLibraryManager>(connection, &activation);
        bench::configureUntilSettled(*timeline);
        bench::configureUntilSettled(*collections);
        defaults.setValue(QString::fromLatin1(ExportManager::kWatchdogEnabledKey), true);
        measurements = ExportMeasurements::create(QStringLiteral("bench"), uptimeNanoseconds,
                                                  [this](const QString& line) { noteTurn(line); });
        ExportManager::Services services{destination,
                                         records,
                                         exporter ? exporter : &jobs,
                                         defaults,
                                         [](ImportCoordinating::Host&, ExportQueueCoordinator&) {
                                             return std::make_unique<test::FakeImportCoordinator>();
                                         },
                                         {signposter, std::make_unique<GLibMainLoopActivityObserver>(),
                                          uptimeNanoseconds},
                                         std::make_shared<test::CountingRunActivity>(),
                                         nullptr,
                                         nullptr,
                                         {}};
        services.measurements = measurements;
        services.recordStoreRouter = &router;
        services.photoLibrary = library.get();
        manager = std::make_unique<ExportManager>(std::move(services));
    }
    ~Harness()
    {
        manager.reset();
        QCoreApplication::processEvents();
    }

    Task<void> selectDestination()
    {
        Task<bool> selecting = destination.selectFolder(destinationRoot);
        if (!co_await std::move(selecting))
            std::fprintf(stderr, "the destination could not be selected\n");
    }

    QList<std::pair<int, AssetDescriptor>> readTimeline() { return bench::timelineAssets(*library); }

    // Records every asset as exported through the bulk import, checkpointed, and
    // writes its files.
    void exportEverything()
    {
        const QList<std::pair<int, AssetDescriptor>> assets = readTimeline();
        const ExportSettingsSnapshot settings = manager->settingsSnapshot();
        const ExportPlacementResolver resolver;
        QList<ExportRecord> incoming;
        for (qsizetype index = 0; index < assets.size(); ++index) {
            const auto& [year, asset] = assets[index];
            const ExportPlacement placement = resolver.timelinePlacement(year, asset.creationDate->month());
            ExportRecord record{asset.id, year, asset.creationDate->month(), placement.relativePath, {}};
            for (const ExportVariant variant : variantsFor(settings.selection, asset, false,
                                                           manager->convertHEICToJPEG(), settings.livePhotosPaired)) {
                const QString name = QStringLiteral("IMG_%1_%2.JPG").arg(index).arg(toRawValue(variant));
                record.variants.insert(variant, ExportVariantRecord{name, ExportStatus::done, Date(7.2e8), {}, {}, {}});
                QDir().mkpath(destinationRoot + u'/' + placement.relativePath);
                QFile(destinationRoot + u'/' + placement.relativePath + name).open(QIODevice::WriteOnly);
            }
            incoming.append(std::move(record));
        }
        bench::importCheckpointed(*timeline, incoming);
    }

    // A "turn" event of the measurement log: a main-loop turn over 16 ms.
    void noteTurn(const QString& line)
    {
        const QString prefix = QStringLiteral("MEASURE ");
        if (!line.startsWith(prefix))
            return;
        const QJsonObject event = json::decode(line.mid(prefix.size()).toUtf8()).toObject();
        if (event.value(QLatin1String("type")).toString() != QLatin1String("turn"))
            return;
        ++turnEvents;
        longestTurnMs = std::max(longestTurnMs, event.value(QLatin1String("durationNs")).toDouble() / 1e6);
    }

    // Every file's path, size and change time under the destination and the state folder.
    std::map<QString, std::pair<qint64, qint64>> files() const
    {
        std::map<QString, std::pair<qint64, qint64>> found;
        QDirIterator entries(state.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (entries.hasNext()) {
            entries.next();
            const QFileInfo info = entries.fileInfo();
            found[info.filePath()] = {info.size(), info.lastModified().toMSecsSinceEpoch()};
        }
        return found;
    }
    void waitUntilIdle()
    {
        spinUntil([this] { return !lv::test::ledgerOf(*manager).holdsRunActivity(); });
        QCoreApplication::processEvents();
    }

    QTemporaryDir state;
    QString recordsRoot = state.filePath(QStringLiteral("ExportRecords"));
    QString destinationRoot = state.filePath(QStringLiteral("Backups"));
    QString libraryFolder;
    InMemoryUserDefaults libraryDefaults;
    std::shared_ptr<PhotoLibraryConnection> connection;
    ApplicationActivation activation;
    std::unique_ptr<PhotoLibraryManager> library;
    std::unique_ptr<ExportRecordStore> timeline = bench::makeRecordStore<ExportRecordStore>(recordsRoot);
    std::unique_ptr<CollectionExportRecordStore> collections
        = bench::makeRecordStore<CollectionExportRecordStore>(recordsRoot);
    RecordStoreRouter router{*timeline, *collections};
    RoutedExportRecordStores records{router};
    std::shared_ptr<VolumeInfo> volumes = std::make_shared<VolumeInfo>();
    InMemoryUserDefaults destinationDefaults;
    // The production destination manager: its checks of the folder are part of the figures.
    ExportDestinationManager destination{{&destinationDefaults, std::make_shared<ProductionFileIOService>(),
                                          std::make_shared<ProductionDestinationValidationProbe>(volumes),
                                          std::make_shared<FolderBookmark>(volumes)}};
    HeldJobExporter jobs;
    InMemoryUserDefaults defaults;
    RecordingSignposter signposter{false};
    std::shared_ptr<ExportMeasurements> measurements;
    qint64 turnEvents = 0;
    double longestTurnMs = 0;
    std::unique_ptr<ExportManager> manager;
};

// Nothing exported: the first job begins only once the whole scope is planned,
// so its begin measures the planning of every year; the run's queue then holds
// one job per asset. Memory is measured above the loaded
// stores and the opened library.
void exportAllWithNothingExported(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        Harness harness(int(state.range(0)));
        // The library's own rows are read once first, so that what grows is the run's.
        harness.readTimeline();
        bench::resetPeakResident();
        const qint64 before = bench::peakResidentBytes();
        QElapsedTimer preparation;
        state.ResumeTiming();

        preparation.start();
        harness.jobs.clock.start();
        harness.manager->startExportAll();
        spinUntil([&harness] { return harness.jobs.firstBegin.has_value(); });
        const bool watched = harness.manager->queueCoordinator().runWatchdog().isWatching();
        const double firstJob = double(*harness.jobs.firstBegin) / 1e9;
        spinUntil([&harness] { return !harness.manager->isPreparingExport(); });
        const double prepared = double(preparation.nsecsElapsed()) / 1e9;

        state.PauseTiming();
        const qint64 peak = bench::peakResidentBytes();
        const qint64 queued = harness.manager->queueCount();
        state.SetIterationTime(firstJob);
        state.counters["firstJobBeginS"] = firstJob;
        state.counters["preparationS"] = prepared;
        state.counters["queuedJobs"] = double(queued);
        state.counters["turnsOver16ms"] = double(harness.manager->queueCoordinator().runWatchdog().counts().over16);
        state.counters["turnEvents"] = double(harness.turnEvents);
        state.counters["longestLoggedTurnMs"] = harness.longestTurnMs;
        state.counters["watchdogWatching"] = watched ? 1 : 0;
        state.counters["peakAboveStoresMiB"] = double(peak - before) / (1024.0 * 1024.0);
        state.counters["bytesPerQueuedJob"] = queued > 0 ? double(peak - before) / double(queued) : 0;
        harness.manager->destinationDidChange();
        harness.jobs.letGo();
        harness.waitUntilIdle();
        state.ResumeTiming();
    }
}
BENCHMARK(exportAllWithNothingExported)
    ->Arg(10'000)
    ->Arg(100'000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The start of a run that finds everything exported and every file present.
enum class EverythingExportedStart { exportAll, automaticRun };

void everythingExported(benchmark::State& state, EverythingExportedStart start)
{
    Harness harness(int(state.range(0)));
    harness.exportEverything();
    const auto filesBefore = harness.files();
    double longestGapMs = 0;
    double longestBusyMs = 0;
    for (auto _ : state) {
        bench::StallMeter stalls(1);
        stalls.start();
        if (start == EverythingExportedStart::exportAll) {
            harness.manager->startExportAll();
            spinUntil([&harness] { return harness.manager->progressState().emptyRunMessage().has_value(); });
        } else {
            ExportRunContext context;
            context.runId = QUuid::createUuid();
            context.source = ExportRunSource::autoSync;
            context.visibility = ExportRunVisibility::background;
            context.scope = ExportRunScope::timelineFullLibrary();
            std::optional<ExportRunSummary> summary;
            bench::await([&harness, &summary, context]() -> Task<void> {
                Task<ExportRunSummary> running = harness.manager->runExport(context);
                summary = co_await std::move(running);
            }());
            if (summary->result != ExportRunResult::completed || summary->enqueuedCount != 0)
                state.SkipWithError("the automatic run did not find everything exported");
        }
        state.PauseTiming();
        stalls.stop();
        longestGapMs = std::max(longestGapMs, stalls.longestGapMs());
        longestBusyMs = std::max(longestBusyMs, stalls.longestBusyMs());
        harness.waitUntilIdle();
        if (!harness.jobs.held.isEmpty())
            state.SkipWithError("a job was queued");
        state.ResumeTiming();
    }
    state.counters["changedFiles"] = harness.files() == filesBefore ? 0 : 1;
    // The longest main-loop stall of the runs, and the main thread's own time in it.
    state.counters["longestStallGapMs"] = longestGapMs;
    state.counters["longestBusyMs"] = longestBusyMs;

    // The library's part: the same years streamed on their own.
    QElapsedTimer streaming;
    streaming.start();
    harness.readTimeline();
    state.counters["libraryStreamS"] = double(streaming.nsecsElapsed()) / 1e9;
}
BENCHMARK_CAPTURE(everythingExported, exportAllToItsNotice, EverythingExportedStart::exportAll)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(everythingExported, runExportToItsSummary, EverythingExportedStart::automaticRun)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// Times the repaints (update requests) of one top-level widget and counts the
// relayouts (layout requests) of the widgets in it, per 0.2 s window of a run.
class ViewsApplication : public QApplication {
public:
    using QApplication::QApplication;

    static constexpr qint64 kWindowMs = 200;
    struct Window {
        int repaints = 0;
        int repaintsOver1ms = 0;
        int relayouts = 0;
    };

    void watch(QWidget* topLevel)
    {
        m_topLevel = topLevel;
        windows.clear();
        longestRepaintMs = 0;
        m_clock.start();
    }
    void stopWatching() { m_topLevel = nullptr; }

    bool notify(QObject* receiver, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        const bool repaint = type == QEvent::UpdateRequest && watches(receiver);
        const bool relayout = type == QEvent::LayoutRequest && watches(receiver);
        if (m_depth > 0 || (!repaint && !relayout))
            return QApplication::notify(receiver, event);
        ++m_depth;
        QElapsedTimer timer;
        timer.start();
        const bool handled = QApplication::notify(receiver, event);
        --m_depth;
        const auto index = std::size_t(m_clock.elapsed() / kWindowMs);
        if (windows.size() <= index)
            windows.resize(index + 1);
        if (repaint) {
            const double ms = timer.nsecsElapsed() / 1e6;
            ++windows[index].repaints;
            windows[index].repaintsOver1ms += ms > 1 ? 1 : 0;
            longestRepaintMs = std::max(longestRepaintMs, ms);
        } else {
            ++windows[index].relayouts;
        }
        return handled;
    }

    std::vector<Window> windows;
    double longestRepaintMs = 0;

private:
    bool watches(QObject* receiver) const
    {
        if (!m_topLevel)
            return false;
        if (receiver == static_cast<QObject*>(m_topLevel->windowHandle()))
            return true;
        auto* widget = qobject_cast<QWidget*>(receiver);
        return widget && widget->window() == m_topLevel;
    }

    QWidget* m_topLevel = nullptr;
    QElapsedTimer m_clock;
    int m_depth = 0;
};

// The export toolbar, the destination banner and the progress strip over a
// harness's services, shown in a window of the main window's width.
struct ShownExportViews {
    explicit ShownExportViews(Harness& harness)
    {
        environment.exportDestinationManager = &harness.destination;
        environment.photoLibraryManager = harness.library.get();
        environment.exportManager = harness.manager.get();
        environment.progressState = &harness.manager->progressState();
        environment.exportRecordStore = harness.timeline.get();
        environment.collectionExportRecordStore = harness.collections.get();
        environment.autoSyncManager = &autoSync;
        environment.defaults = &harness.defaults;
        environment.clock = &clock;
        environment.accessibility = &accessibility;
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new ExportToolbarView(environment));
        layout->addWidget(new DestinationStatusBanner(harness.destination, accessibility));
        layout->addWidget(new ExportProgressBar(environment));
        layout->addStretch();
        window.resize(1280, 160);
        window.show();
    }

    AutoSyncManager autoSync;
    SystemAutoSyncClock clock;
    test::FakeDesktopAccessibility desktop;
    AccessibilitySettings accessibility{desktop};
    AppEnvironment environment;
    QWidget window;
};

void serveFor(std::chrono::milliseconds span)
{
    const QDeadlineTimer deadline(span);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// "Export All" to its summary with every job ending at once, without the views
// and with them shown: with them, their repaints and relayouts per 0.2 s window;
// in both, the longest main-loop stall, whose difference is what the views cost.
void exportAllToItsEnd(benchmark::State& state)
{
    const bool showsViews = state.range(1) != 0;
    auto& application = *static_cast<ViewsApplication*>(QCoreApplication::instance());
    for (auto _ : state) {
        state.PauseTiming();
        PromptJobExporter exporter;
        Harness harness(int(state.range(0)), &exporter);
        std::unique_ptr<ShownExportViews> views = showsViews ? std::make_unique<ShownExportViews>(harness) : nullptr;
        serveFor(std::chrono::milliseconds(500));
        if (views)
            application.watch(&views->window);
        bench::StallMeter stalls(1);
        stalls.start();
        QElapsedTimer run;
        run.start();
        state.ResumeTiming();

        harness.manager->startExportAll();
        spinUntil([&harness] { return harness.manager->progressState().presentation().manualSummary.has_value(); });

        state.PauseTiming();
        state.SetIterationTime(double(run.nsecsElapsed()) / 1e9);
        stalls.stop();
        application.stopWatching();
        const ManualExportSummary& summary = *harness.manager->progressState().presentation().manualSummary;
        state.counters["exportedJobs"] = double(summary.completedCount);
        state.counters["longestStallGapMs"] = stalls.longestGapMs();
        // The main thread's own time in its longest turn: on a loaded machine a gap also holds the wait for a core.
        state.counters["longestBusyMs"] = stalls.longestBusyMs();
        if (views) {
            int repaints = 0;
            int repaintsOver1ms = 0;
            int relayouts = 0;
            int mostRepaints = 0;
            int mostRelayouts = 0;
            // Windows past the first and the last: the run's edges show and hide rows.
            int mostInnerRelayouts = 0;
            const std::vector<ViewsApplication::Window>& windows = application.windows;
            for (std::size_t index = 0; index < windows.size(); ++index) {
                repaints += windows[index].repaints;
                repaintsOver1ms += windows[index].repaintsOver1ms;
                relayouts += windows[index].relayouts;
                mostRepaints = std::max(mostRepaints, windows[index].repaints);
                mostRelayouts = std::max(mostRelayouts, windows[index].relayouts);
                if (index > 0 && index + 1 < windows.size())
                    mostInnerRelayouts = std::max(mostInnerRelayouts, windows[index].relayouts);
            }
            state.counters["windows200ms"] = double(windows.size());
            state.counters["repaints"] = repaints;
            state.counters["repaintsOver1ms"] = repaintsOver1ms;
            state.counters["mostRepaintsPer200ms"] = mostRepaints;
            state.counters["longestRepaintMs"] = application.longestRepaintMs;
            state.counters["relayouts"] = relayouts;
            state.counters["mostRelayoutsPer200ms"] = mostRelayouts;
            state.counters["mostInnerRelayoutsPer200ms"] = mostInnerRelayouts;
        }
        views.reset();
        harness.waitUntilIdle();
        state.ResumeTiming();
    }
}
BENCHMARK(exportAllToItsEnd)
    ->ArgNames({"assets", "views"})
    ->Args({100'000, 0})
    ->Args({100'000, 1})
    ->UseManualTime()
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->Repetitions(3);

} // namespace
} // namespace lv

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    lv::ViewsApplication application(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("com.lumvale.app.*.debug=false"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
