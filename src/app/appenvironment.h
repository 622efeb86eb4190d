#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace lv {

class AccessibilitySettings;
class AppLifecycleCoordinator;
class AppSignposts;
class AppUpdating;
class AutoSyncClock;
class AutoSyncManager;
class CollectionExportRecordStore;
class DestinationSafetyMonitor;
class ExportDestinationManager;
class ExportManager;
class ExportProgressState;
class ExportRecordStore;
class FileIOService;
class LoginItemController;
class PhotoLibraryManager;
class PhotoLibraryPersistentChangeAdapter;
class UrlOpener;
class UserDefaults;
class UserDefaultsAutoExportScopeStore;
class WhatsNewState;

// The services every ui root receives, all owned by the composition root, and
// the application's actions. Views create no service of their own.
struct AppEnvironment {
    ExportDestinationManager* exportDestinationManager = nullptr;
    PhotoLibraryManager* photoLibraryManager = nullptr;
    ExportManager* exportManager = nullptr;
    ExportProgressState* progressState = nullptr;
    ExportRecordStore* exportRecordStore = nullptr;
    CollectionExportRecordStore* collectionExportRecordStore = nullptr;
    AppLifecycleCoordinator* lifecycleCoordinator = nullptr;
    PhotoLibraryPersistentChangeAdapter* autoSyncPhotoChangeAdapter = nullptr;
    DestinationSafetyMonitor* destinationSafetyMonitor = nullptr;
    AutoSyncManager* autoSyncManager = nullptr;
    UserDefaultsAutoExportScopeStore* autoExportScopeStore = nullptr;
    UserDefaults* defaults = nullptr;
    AutoSyncClock* clock = nullptr;
    AppUpdating* appUpdater = nullptr;
    LoginItemController* loginItemController = nullptr;
    WhatsNewState* whatsNewState = nullptr;
    FileIOService* fileSystem = nullptr;
    UrlOpener* urlOpener = nullptr;
    AccessibilitySettings* accessibility = nullptr;
    // The sidebar selection events; the process-wide ones when none.
    AppSignposts* appSignposts = nullptr;
    // The library the start page names.
    QString libraryFolder;
    bool isScreenshotMode = false;
    std::optional<QString> screenshotSurfaceKey;

    // Raises the settings window, opening it first when needed.
    std::function<void()> openSettings;
    // The application's quit, through the quit coordination.
    std::function<void()> requestQuit;
    // Opens another main window.
    std::function<void()> openNewWindow;
    // Raises the About window, opening it first when needed.
    std::function<void()> openAbout;
};

} // namespace lv
