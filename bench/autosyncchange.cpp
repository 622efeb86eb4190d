// A library change exported by Auto Export in the whole core (production
// composition, manual clock for Auto Export's timers) over the 100,000-asset demo
// library with every asset exported and checkpointed: from the catalog write to
// the new photo's file in its month folder, less the 30 s debounce, split into the
// catch-up, the run's start and the job. A whole-program run; it prints its figures.

#include "benchsupport.h"

#include "app/appcore.h"
#include "app/staterootlock.h"
#include "autoexport/autosyncmanager.h"
#include "autoexport/userdefaultsautoexportscopestore.h"
#include "destination/destinationfingerprintreader.h"
#include "export/exportmanager.h"
#include "model/runs/exportversionselection.h"
#include "persistence/autoexport/systemautosyncclock.h"
#include "photolibrary/applicationactivation.h"
#include "photolibrary/photolibraryconnection.h"
#include "photolibrary/photolibrarymanager.h"
#include "photolibrary/photolibrarypersistentchangeadapter.h"
#include "platform/async/manualclock.h"
#include "platform/core/inmemoryuserdefaults.h"
#include "platform/photos/authorizationprompt.h"
#include "platform/photos/librarywriter.h"
#include "platform/photos/photolibraryauthorization.h"
#include "platform/system/folderbookmark.h"
#include "platform/system/volumeinfo.h"
#include "records/exportplacementresolver.h"
#include "records/exportrecordstore.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>

#include <cstdio>

namespace lv {
namespace {

constexpr int kAssets = 100'000;
// Bounds each wait by itself, not the whole run, and in real time: spinUntil reads a
// QElapsedTimer, which the manual clock does not move.
constexpr int kDeadlineMs = 120'000;

// Says yes at once without a dialog, so the run needs nobody at the screen. One instance serves
// the listing of the assets and another the core.
class GrantingPrompt : public AuthorizationPrompt {
public:
    Task<bool> askForAccess(const QString&) override { co_return true; }
};

// False when the deadline passed first.
bool spinUntil(const std::function<bool()>& done)
{
    QElapsedTimer waited;
    waited.start();
    // The condition is tested before the deadline, so one that holds already returns true without
    // processing an event. The deadline is looked at between passes, so a long event handler can
    // overrun it.
    while (!done()) {
        if (waited.elapsed() > kDeadlineMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

// Every timeline asset of the library with its year.
QList<std::pair<int, AssetDescriptor>> timelineAssets(const QString& libraryFolder, UserDefaults& defaults)
{
    // A connection for this listing alone. The descriptors are returned by value, and the manager,
    // declared last, is destroyed first, while the activation it points to still exists.
    auto connection = std::make_shared<PhotoLibraryConnection>(
        libraryFolder,
        std::make_shared<PhotoLibraryAuthorization>(libraryFolder, defaults, std::make_unique<GrantingPrompt>()));
    ApplicationActivation activation;
    PhotoLibraryManager library(connection, &activation);
    return bench::timelineAssets(library);
}

// Each asset recorded as exported with its files present, under the default
// settings, in a checkpointed history of the destination `id`.
void exportEverything(const QList<std::pair<int, AssetDescriptor>>& assets, const QString& recordsRoot,
                      const QString& destination, const QString& id)
{
    // The store lives for this function only, so it is closed before main composes the core over
    // the same state root.
    const std::unique_ptr<ExportRecordStore> store = bench::makeRecordStore<ExportRecordStore>(recordsRoot);
    store->configure(id);
    // configure() finishes through the event loop. Both the loading state and the pending
    // configuration have to clear before records are imported.
    spinUntil([&store] { return store->state() != RecordStoreState::loading && !store->configurationPending(); });
    const ExportPlacementResolver resolver;
    const ExportSettingsSnapshot settings;
    QList<ExportRecord> incoming;
    incoming.reserve(assets.size());
    for (qsizetype index = 0; index < assets.size(); ++index) {
        const auto& [year, asset] = assets[index];
        // Folder and record take the month from the creation date, which is dereferenced directly:
        // every asset passed in must have one.
        const ExportPlacement placement = resolver.timelinePlacement(year, asset.creationDate->month());
        ExportRecord record{asset.id, year, asset.creationDate->month(), placement.relativePath, {}};
        QDir().mkpath(destination + u'/' + placement.relativePath);
        // An asset can need more than one version, and each gets its own record entry and file.
        // main sets no version or Live Photos key in the core's defaults, so the launch run goes
        // by default settings as this loop does; a difference would leave it versions to export.
        for (const ExportVariant variant : variantsFor(settings.selection, asset, false, false, settings.livePhotosPaired)) {
            // The index makes names unique within a month folder whatever the assets are called:
            // asset 12 gets names starting with IMG_12_, and the version's raw value separates its
            // files.
            const QString name = QStringLiteral("IMG_%1_%2.JPG").arg(index).arg(toRawValue(variant));
            record.variants.insert(variant, ExportVariantRecord{name, ExportStatus::done, Date(7.2e8), {}, {}, {}});
            // The temporary QFile closes at the end of the statement and leaves an empty file.
            // That gives the record a file under its name without writing 100,000 pictures. The
            // relative path brings its own trailing slash, so the name follows it directly.
            QFile(destination + u'/' + placement.relativePath + name).open(QIODevice::WriteOnly);
        }
        incoming.append(std::move(record));
    }
    bench::importCheckpointed(*store, incoming);
}

// The returned asset names its JPEG by path, so the scratch folder must still exist when addAsset
// takes it. main passes its profile folder, which lasts for the whole run.
NewAsset freshPhoto(const QString& scratch)
{
    const QString path = scratch + QStringLiteral("/fresh.jpg");
    QImage image(640, 480, QImage::Format_RGB32);
    // A QImage made from a size holds uninitialized pixels until it is filled.
    image.fill(QColor(40, 120, 200));
    image.save(path, "JPEG");
    NewAsset asset;
    // Noon UTC in the middle of the month is in March 2024 in every time zone, so the photo
    // belongs in 2024/03, the folder main watches.
    asset.creationDate = Date::fromQDateTime(QDateTime(QDate(2024, 3, 15), QTime(12, 0), Qt::UTC));
    asset.pixelWidth = 640;
    asset.pixelHeight = 480;
    asset.uniformTypeIdentifier = QStringLiteral("public.jpeg");
    // The name starts with "Fresh" because main recognizes the exported file by that prefix; the
    // prepared files all start with "IMG_".
    asset.resources.append(
        NewResource{AssetResourceType::photo, path, QStringLiteral("Fresh.JPG"), QStringLiteral("public.jpeg")});
    return asset;
}

bool isIdleWithSummary(AppCore& core)
{
    // Idle by itself does not show that a run took place, so a summary is asked for too. After the
    // launch run a summary is already there, and the state alone decides.
    return core.autoSyncManager().state().kind == AutoSyncState::Kind::idle
        && core.autoSyncManager().lastRunSummary().has_value();
}

// The scheduled run's timer fired by the manual clock (for any reason when none
// is given); false when none came.
bool fireScheduledRun(AppCore& core, ManualClock& clock, std::optional<AutoSyncReason> reason = std::nullopt)
{
    AutoSyncManager& manager = core.autoSyncManager();
    // The reason is compared only when the caller gave one; the launch run is accepted whatever
    // scheduled it.
    if (!spinUntil([&manager, reason] {
            return manager.state().kind == AutoSyncState::Kind::scheduled && (!reason || manager.state().reason == *reason);
        })) {
        std::fprintf(stderr, "no run was scheduled: state %d, blocked by \"%s\"\n", int(manager.state().kind),
                     qPrintable(toRawValue(manager.state().blockedReason)));
        return false;
    }
    // Events already posted are delivered before the clock jumps, so that work queued with the
    // state change is not overtaken.
    QCoreApplication::processEvents();
    // Moves the clock exactly to the due time. With a run due 30 s from now it advances 30 s at
    // once, which is why the debounce costs no real time and appears in no figure.
    clock.advance(manager.state().fireAt.secondsSince(clock.now()));
    return true;
}

double msSince(const QElapsedTimer& timer)
{
    // Nanoseconds keep the fraction that elapsed() would drop: 1,234,567 ns gives 1.234567 ms.
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace
} // namespace lv

int main(int argc, char** argv)
{
    using namespace lv;
    QCoreApplication application(argc, argv);
    // Declared before the core, so the core is destroyed before the folder with its library and
    // state is removed.
    QTemporaryDir profile;
    const QString library = profile.filePath(QStringLiteral("Demo"));
    const QString stateRoot = profile.filePath(QStringLiteral("state"));
    const QString destination = profile.filePath(QStringLiteral("Backups"));
    // The folder must exist before it is bookmarked and fingerprinted below.
    QDir().mkpath(destination);
    if (!bench::createDemoLibrary(library, kAssets))
        return 1;

    auto defaults = std::make_shared<InMemoryUserDefaults>();
    const auto volumes = std::make_shared<const VolumeInfo>();
    defaults->setValue(PhotoLibraryAuthorization::kDefaultsKey, true);
    defaults->setValue(QStringLiteral("ExportDestinationBookmark"), FolderBookmark(volumes).create(destination));
    defaults->setValue(QString::fromLatin1(AutoSyncManager::kEnabledKey), true);
    // Only the timeline is in scope, matching the history, which records timeline assets alone.
    // With albums or favorites on, the launch run could find work that was never recorded.
    defaults->setValue(QString::fromLatin1(UserDefaultsAutoExportScopeStore::kSelectionKey),
                       QByteArray(R"({"albums":false,"favorites":false,"sharedAlbums":false,"timeline":true})"));
    // The history is filed under this stable id. The core has to arrive at the same id from the
    // bookmarked folder to find the records.
    const std::optional<DestinationFingerprint> fingerprint = DestinationFingerprintReader(volumes).read(destination);
    if (!fingerprint)
        return 1;
    exportEverything(timelineAssets(library, *defaults), stateRoot + QStringLiteral("/ExportRecords"), destination,
                     fingerprint->stableId());

    auto clock = std::make_shared<ManualClock>(Date::now());
    AppComposition composition
        = AppComposition::production({nullptr, nullptr, std::make_unique<GrantingPrompt>()}, defaults, stateRoot, library);
    // Replaces the production clock before the core takes the composition over. From then on Auto
    // Export's timers fire only when fireScheduledRun advances the manual clock.
    composition.clock = std::make_shared<SystemAutoSyncClock>(clock);
    AppCore core(std::move(composition), StateRootLock::acquire(stateRoot));
    core.start();
    // The launch run finds everything exported.
    if (!fireScheduledRun(core, *clock) || !spinUntil([&core] { return isIdleWithSummary(core); })) {
        std::fprintf(stderr, "the launch run did not end\n");
        return 1;
    }
    // Copied now, because the photo's run will replace the summary. Zero means the prepared
    // history covered the whole library.
    const qint64 launchEnqueued = core.autoSyncManager().lastRunSummary()->enqueuedCount;

    const PhotoLibraryPersistentChangeAdapter& changes = core.autoSyncPhotoChangeAdapter();
    // A copy from before the write, so that the wait below can tell a new catch-up from the one
    // made at launch.
    const std::optional<PhotoLibraryPersistentChangeAdapter::CatchUpSummary> before = changes.lastCatchUpSummary();
    const QString monthFolder = destination + QStringLiteral("/2024/03");
    QElapsedTimer sinceWrite;
    sinceWrite.start();
    // The timer is already running when freshPhoto is evaluated, so the catalog write figure
    // includes drawing and encoding the JPEG.
    LibraryWriter::open(library).addAsset(freshPhoto(profile.path()));
    const double writeMs = msSince(sinceWrite);
    AutoSyncManager& manager = core.autoSyncManager();
    // The reason rules out a run scheduled for something else, and the changed summary shows that
    // the adapter has finished a new catch-up.
    const bool caughtUp = spinUntil([&] {
        return manager.state().kind == AutoSyncState::Kind::scheduled
            && manager.state().reason == AutoSyncReason::photosChanged && changes.lastCatchUpSummary() != before;
    });
    const double catchUpMs = msSince(sinceWrite);
    if (!caughtUp || !fireScheduledRun(core, *clock, AutoSyncReason::photosChanged))
        return 1;
    const auto fileLanded = [&monthFolder] {
        // A folder that does not exist lists no files, so this is false until the export creates
        // one.
        return !QDir(monthFolder).entryList({QStringLiteral("Fresh*")}, QDir::Files).isEmpty();
    };
    QElapsedTimer sinceFire;
    sinceFire.start();
    // The job may be queued and finished between two looks at the queue. Accepting the file as
    // well keeps this from waiting for a queue that is already empty again.
    spinUntil([&core, &fileLanded] { return core.exportManager().queueCount() > 0 || fileLanded(); });
    const double runStartMs = msSince(sinceFire);
    const bool landed = spinUntil(fileLanded);
    const double fileMs = msSince(sinceFire);
    // Waits after fileMs is read, so the run's closing work is not counted; the summary printed
    // below needs the run to have ended.
    spinUntil([&core] { return isIdleWithSummary(core); });

    std::printf("a library change over %d exported assets (launch run enqueued %lld)\n", kAssets,
                static_cast<long long>(launchEnqueued));
    std::printf("  catalog write:            %8.1f ms\n", writeMs);
    std::printf("  catch-up (to scheduled):  %8.1f ms after the write began\n", catchUpMs);
    std::printf("  run start (to its job):   %8.1f ms after the debounce fired\n", runStartMs);
    // Both readings start at the fired timer, so their difference is the job's own share: 80 ms
    // and 300 ms give 220 ms.
    std::printf("  job (to the file):        %8.1f ms\n", fileMs - runStartMs);
    // Adds the real time up to the schedule and from the fired timer to the file: 200 ms and 300
    // ms give 500 ms. The write is not added again, since catchUpMs already contains it.
    std::printf("  write to file, less 30 s: %8.1f ms (bound 1500 ms)%s\n", catchUpMs + fileMs,
                landed ? "" : "; the file never landed");
    std::printf("  run: enqueued %lld, completed %lld\n",
                static_cast<long long>(manager.lastRunSummary()->enqueuedCount),
                static_cast<long long>(manager.lastRunSummary()->completedCount));
    // The exit code tells whether the file landed; going over the printed bound does not change
    // it.
    return landed ? 0 : 1;
}
