/*
 * Builds the value that names the services the application runs on, then adapts it to the launch
 * arguments. The short production() fills in the user's settings, state folder and library folder
 * and passes them to the long one, which makes the services around one shared library connection.
 * applyLaunchArguments works on the finished value and, in screenshot mode, replaces the library
 * and the state folder. The per-destination folders are derived from the state root at each call,
 * so they follow that replacement only when asked for after it.
 */
#include "app/appcomposition.h"

#include "app/launcharguments.h"
#include "app/screenshotsurfaceresolver.h"
#include "app/systemloginitemservice.h"
#include "persistence/autoexport/systemautosyncclock.h"
#include "persistence/files/destinationio.h"
#include "persistence/files/productionfileioservice.h"
#include "photolibrary/photolibraryconnection.h"
#include "photolibrary/photolibrarymanager.h"
#include "photolibrary/photolibraryservicereader.h"
#include "photolibrary/screenshotphotolibraryservice.h"
#include "pipeline/connectedlibraryresources.h"
#include "pipeline/livevideoexportexecutor.h"
#include "pipeline/productionassetresourcewriter.h"
#include "pipeline/productionlibraryassetreader.h"
#include "platform/core/settingsuserdefaults.h"
#include "platform/core/statefolder.h"
#include "platform/photos/authorizationprompt.h"
#include "platform/photos/photolibrary.h"
#include "platform/photos/photolibraryauthorization.h"
#include "platform/system/portalaccessibilitysource.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <malloc.h>

namespace lv {

namespace {

// Fixed allocator thresholds. glibc's sliding ones follow the largest buffer
// freed (a 2560 px preview): later decodes' buffers then land in the threads'
// arenas, and each arena keeps up to twice that size free at its top for good.
// Buffers of a megabyte and more get mappings of their own, handed back when
// freed, and an arena hands back free top space beyond 128 KB.
void fixAllocatorThresholds()
{
#ifdef __GLIBC__
    constexpr int kMappedFrom = 1 << 20;
    constexpr int kTrimmedFrom = 128 << 10;
    // Setting these values also stops glibc from adjusting its mapping threshold by itself. They
    // come to 1,048,576 and 131,072 bytes.
    mallopt(M_MMAP_THRESHOLD, kMappedFrom);
    mallopt(M_TRIM_THRESHOLD, kTrimmedFrom);
#endif
}

} // namespace

AppComposition AppComposition::production(Seams seams, std::shared_ptr<UserDefaults> defaults, const QString& stateRoot,
                                          const QString& libraryFolder)
{
    // Comes before the services are made, so that their buffers already fall under the fixed
    // thresholds.
    fixAllocatorThresholds();
    AppComposition composition;
    // The argument is empty after this move, so the code below reads the defaults through the
    // composition. They must not be null, as the authorization is given a reference to them.
    composition.defaults = std::move(defaults);
    composition.appStateRoot = stateRoot;
    composition.libraryConnection = std::make_shared<PhotoLibraryConnection>(
        libraryFolder, std::make_shared<PhotoLibraryAuthorization>(libraryFolder, *composition.defaults,
                                                                   std::move(seams.authorizationPrompt)));
    // One object over the connection serves both the resource writer and the video executor, so
    // both reach the library by the same route.
    const auto library = std::make_shared<const ConnectedLibraryResources>(composition.libraryConnection);
    composition.assetResourceWriter = std::make_shared<ProductionAssetResourceWriter>(
        ProductionAssetResourceWriter::Backend::connected(library));
    composition.libraryAssetReader = std::make_shared<ProductionLibraryAssetReader>(
        std::make_shared<DestinationIO>(QStringLiteral("com.lumvale.app.library-reader")),
        ProductionLibraryAssetReader::connectionLookup(composition.libraryConnection));
    composition.videoExports = std::make_shared<LiveVideoExportExecutor>(library);
    // The return type is spelled out because a lambda would otherwise return by value; callers
    // need the manager itself.
    composition.assetCacheControl = [](PhotoLibraryManager& manager) -> AssetCacheControlling& { return manager; };
    composition.fileSystem = std::make_shared<ProductionFileIOService>();
    composition.stagedSyncIO = std::make_shared<DestinationIO>(QStringLiteral("com.lumvale.app.staged-sync"));
    composition.clock = std::make_shared<SystemAutoSyncClock>();
    // A login start opens the library in use, however this launch chose it.
    composition.loginItemService = std::make_shared<SystemLoginItemService>(
        XdgAutostartEntry(XdgAutostartEntry::defaultPath()), &SystemLoginItemService::runningExecutable,
        QDir(libraryFolder).absolutePath());
    composition.desktopAccessibility = std::make_shared<PortalAccessibilitySource>();
    composition.folderPanel = seams.folderPanel;
    composition.sameFolderAlert = seams.sameFolderAlert;
    return composition;
}

AppComposition AppComposition::production(Seams seams)
{
    return production(std::move(seams), std::make_shared<SettingsUserDefaults>(), stateRootFolder(),
                      libraryFolder(QCoreApplication::arguments()));
}

QString AppComposition::libraryFolder(const QStringList& arguments)
{
    return SystemLoginItemService::libraryArgument(arguments).value_or(PhotoLibrary::defaultLibraryFolder());
}

void AppComposition::applyLaunchArguments(const QStringList& arguments)
{
    if (lv::arguments(arguments, QString::fromLatin1(kScreenshotModeArgument))) {
        auto screenshotLibrary = std::make_shared<ScreenshotPhotoLibraryService>();
        // The reader is made before the pointer is moved into the override below, which leaves the
        // local one null.
        libraryAssetReader = std::make_shared<PhotoLibraryServiceReader>(*screenshotLibrary);
        photoLibraryServiceOverride = std::move(screenshotLibrary);
        updaterMode = UpdaterMode::disabled;
        wiresAutoSync = false;
        isScreenshotMode = true;
        const QString stateTemplate = QDir::tempPath() + QStringLiteral("/lumvale-screenshot-mode-XXXXXX");
        auto state = std::make_shared<const QTemporaryDir>(stateTemplate);
        // Without it the launch stops at the state folder it cannot make, as for the user's own.
        appStateRoot = state->isValid() ? state->path() : QString();
        temporaryStateRoot = std::move(state);
        const std::optional<double> width = numericArgument(QString::fromLatin1(kScreenshotWidthPrefix), arguments);
        // The height is looked up only when a width was found, and the size is set only when both
        // are there: a width of 1280 alone leaves the window's size as it is.
        const std::optional<double> height
            = width ? numericArgument(QString::fromLatin1(kScreenshotHeightPrefix), arguments) : std::nullopt;
        screenshotWindowSize = width && height ? std::optional(QSizeF(*width, *height)) : std::nullopt;
    }
    screenshotSurfaceKey = ScreenshotSurfaceResolver::surfaceKey(arguments);
}

// With the state root "/s" and the id "abc" this gives "/s/ExportRecords/abc" and
// "/s/AutoSync/destinations/abc". The core builds its stores on the same two parent folders, so a
// change to either path has to be made in both places.
AppComposition::StateDirectories AppComposition::stateDirectories(const QString& destinationId) const
{
    return {appStateRoot + QStringLiteral("/ExportRecords/") + destinationId,
            appStateRoot + QStringLiteral("/AutoSync/destinations/") + destinationId};
}

// An empty id would name the two parent folders, and so remove the state of every destination;
// ".." would climb higher still, since "ExportRecords/.." is the state root itself.
void AppComposition::gcLegacyState(const QString& destinationId) const
{
    // An id read back from state must not reach outside its two folders.
    if (destinationId.isEmpty() || destinationId.contains(u'/') || destinationId == u"." || destinationId == u"..")
        return;
    const StateDirectories folders = stateDirectories(destinationId);
    QDir(folders.exportRecords).removeRecursively();
    QDir(folders.autoSync).removeRecursively();
}

} // namespace lv
