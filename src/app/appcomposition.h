#pragma once

#include "app/updatermode.h"
#include "export/importcoordinating.h"

#include <QSizeF>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QTemporaryDir;

namespace lv {

class AssetCacheControlling;
class AssetResourceWriter;
class AuthorizationPrompt;
class AutoSyncClock;
class CommitStepObserver;
class ConnectedLibraryResources;
class DesktopAccessibilitySource;
class DestinationIOExecuting;
class DestinationValidationProbing;
class FileIOService;
class FolderPanel;
class LibraryAssetReading;
class LoginItemService;
class PhotoLibraryConnection;
class PhotoLibraryManager;
class PhotoLibraryService;
class SameFolderAlert;
class StartablePhotoLibraryChangeProviding;
class UserDefaults;
class VideoExportExecutor;

// Every replaceable dependency of the application. production() chooses the
// real ones; screenshot mode and tests change this value, never the services.
struct AppComposition {
    // What the windows supply: the dialogs the services ask the user through.
    // The panel and the alert outlive the composition root.
    struct Seams {
        FolderPanel* folderPanel = nullptr;
        SameFolderAlert* sameFolderAlert = nullptr;
        std::unique_ptr<AuthorizationPrompt> authorizationPrompt;
    };

    // The two per-destination folders of the state root.
    struct StateDirectories {
        QString exportRecords;
        QString autoSync;
        friend bool operator==(const StateDirectories&, const StateDirectories&) = default;
    };

    using AssetCacheControl = std::function<AssetCacheControlling&(PhotoLibraryManager&)>;

    std::shared_ptr<UserDefaults> defaults;
    QString appStateRoot;
    // The mount table whose changes have the destination checked again.
    QString mountTable = QStringLiteral("/proc/self/mountinfo");
    // Screenshot mode's state folder, made for the run; it goes with the last copy of the composition.
    std::shared_ptr<const QTemporaryDir> temporaryStateRoot;
    std::shared_ptr<PhotoLibraryService> photoLibraryServiceOverride;
    std::shared_ptr<StartablePhotoLibraryChangeProviding> persistentChangeSource;
    // The library folder and the user's consent to read it.
    std::shared_ptr<PhotoLibraryConnection> libraryConnection;
    std::shared_ptr<AssetResourceWriter> assetResourceWriter;
    std::shared_ptr<LibraryAssetReading> libraryAssetReader;
    std::shared_ptr<VideoExportExecutor> videoExports;
    AssetCacheControl assetCacheControl;
    std::shared_ptr<FileIOService> fileSystem;
    // Told each step of an exported file's commit; absent in production.
    std::shared_ptr<const CommitStepObserver> commitSteps;
    // Syncs exported files beside the destination's executor; absent: each commit syncs its own.
    std::shared_ptr<DestinationIOExecuting> stagedSyncIO;
    UpdaterMode updaterMode = UpdaterMode::updateFramework;
    std::shared_ptr<LoginItemService> loginItemService;
    std::shared_ptr<AutoSyncClock> clock;
    // Where the desktop's reduce-motion and contrast settings come from.
    std::shared_ptr<DesktopAccessibilitySource> desktopAccessibility;
    // How the destination folder is checked; absent: on the real volumes.
    std::shared_ptr<const DestinationValidationProbing> destinationProbe;
    // Makes the export manager's import coordinator; absent: the production one.
    ImportCoordinating::Factory importCoordinatorFactory;
    bool wiresAutoSync = true;
    bool isScreenshotMode = false;
    std::optional<QSizeF> screenshotWindowSize;
    std::optional<QString> screenshotSurfaceKey;
    FolderPanel* folderPanel = nullptr;
    SameFolderAlert* sameFolderAlert = nullptr;

    static constexpr auto kScreenshotModeArgument = "--screenshot-mode";
    static constexpr auto kScreenshotWidthPrefix = "--screenshot-width=";
    static constexpr auto kScreenshotHeightPrefix = "--screenshot-height=";

    // The production value over these defaults, state folder and library folder.
    static AppComposition production(Seams seams, std::shared_ptr<UserDefaults> defaults, const QString& stateRoot,
                                     const QString& libraryFolder);
    // The same over the user's settings, state folder and the launch's library folder.
    static AppComposition production(Seams seams);
    // The folder given after "--photo-library" (the login start's), else the default one.
    static QString libraryFolder(const QStringList& arguments);

    // The screenshot-mode overrides when the arguments ask for them (among them a state folder of
    // the run's own, so that the made-up library's history never reaches the user's); the surface
    // key always.
    void applyLaunchArguments(const QStringList& arguments);

    StateDirectories stateDirectories(const QString& destinationId) const;
    // Removes both folders of the id; failures (a missing folder too) are ignored.
    void gcLegacyState(const QString& destinationId) const;
};

} // namespace lv
