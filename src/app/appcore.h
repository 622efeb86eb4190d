#pragma once

#include "app/appcomposition.h"
#include "app/appenvironment.h"
#include "app/configurerecordstoresresult.h"
#include "autoexport/autosyncenvironment.h"
#include "platform/async/task.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

class QWindow;

namespace lv {

class AccessibilitySettings;
class AppLifecycleCoordinator;
class AppUpdating;
class CollectionDestinationHistory;
class CollectionExportRecordStore;
class DestinationIOExecuting;
class DestinationSafetyMonitor;
class DestinationSnapshotAdapter;
class ExportDestinationManager;
class ExportManager;
class ExportRecordStore;
class FileBackedDestinationSafetyConfirmationStore;
class FolderBookmark;
class GlobalPhotoChangeTokenStore;
class LoginItemController;
class ApplicationActivation;
class AutoSyncManager;
class ExportManagerAutoSyncAdapter;
class MountTableWatcher;
class PhotoLibraryManager;
class PhotoLibraryPersistentChangeAdapter;
class RecordStoreRouter;
class RoutedExportRecordStores;
class StartablePhotoLibraryChangeProviding;
class StateRootLock;
class TimelineDestinationHistory;
class WhatsNewState;
class UserDefaultsAutoExportScopeStore;

// The composition root: builds every long-lived service once, in a fixed
// order, from the composition and wires them together; start() starts them
// when the first main window shows. One per process, holding the state-root
// lock for its whole life. Main thread.
class AppCore : public QObject {
    Q_OBJECT

public:
    static constexpr auto kOnboardingKey = "hasCompletedOnboarding";
    static constexpr auto kSplitViewFramesPrefix = "NSSplitView Subview Frames ";
    static constexpr auto kScreenshotFolderName = "Backup Folder";
    static constexpr auto kWindowIdFileName = "lumvale-screenshot-window-id.txt";
    // How long quitting may wait for the export in flight and the stores.
    static constexpr double kTerminationBound = 10.0;

    AppCore(AppComposition composition, std::unique_ptr<StateRootLock> lock, QObject* parent = nullptr);
    ~AppCore() override;

    const AppComposition& composition() const { return m_composition; }
    ExportDestinationManager& exportDestinationManager() { return *m_exportDestinationManager; }
    PhotoLibraryManager& photoLibraryManager() { return *m_photoLibraryManager; }
    ExportRecordStore& exportRecordStore() { return *m_exportRecordStore; }
    CollectionExportRecordStore& collectionExportRecordStore() { return *m_collectionExportRecordStore; }
    ExportManager& exportManager() { return *m_exportManager; }
    AppLifecycleCoordinator& lifecycleCoordinator() { return *m_lifecycleCoordinator; }
    PhotoLibraryPersistentChangeAdapter& autoSyncPhotoChangeAdapter() { return *m_autoSyncPhotoChangeAdapter; }
    DestinationSafetyMonitor& destinationSafetyMonitor() { return *m_destinationSafetyMonitor; }
    DestinationSnapshotAdapter& destinationSnapshotAdapter() { return *m_destinationSnapshotAdapter; }
    StartablePhotoLibraryChangeProviding& persistentChangeSource() { return *m_persistentChangeSource; }
    AppUpdating& updater() { return *m_updater; }
    LoginItemController& loginItemController() { return *m_loginItemController; }
    WhatsNewState& whatsNewState() { return *m_whatsNewState; }
    AutoSyncManager& autoSyncManager() { return *m_autoSyncManager; }
    UserDefaultsAutoExportScopeStore& autoSyncScopeStore() { return *m_autoSyncScopeStore; }
    const AutoSyncEnvironment& autoSyncEnvironment() const { return m_autoSyncEnvironment; }
    AccessibilitySettings& accessibility() { return *m_accessibility; }
    // Every step of start() has run.
    bool hasStarted() const { return m_hasStarted; }

    // The services for a ui root; the caller adds the application's actions.
    AppEnvironment environment();

    // Once per process; later calls do nothing. The library starts at once, the
    // rest on later turns of the main loop (started() when done), so that no
    // turn of the launch runs long.
    void start();
    // Ends the export work and saves both histories, within kTerminationBound seconds.
    Task<void> prepareForTermination();

    // "Same Folder" answered to the destination manager's question.
    void handleAmbiguousSameFolder();

    static ConfigureRecordStoresResult configureRecordStores(const std::optional<QString>& newId,
                                                             ExportDestinationManager& destinationManager,
                                                             ExportRecordStore& exportRecordStore,
                                                             CollectionExportRecordStore& collectionExportRecordStore);
    // Screenshot mode only: sizes the first window and writes the window-id file.
    static void applyScreenshotLayout(const AppComposition& composition, const std::function<QWindow*()>& firstWindow);
    static QString screenshotWindowIdPath();
    // The window's id, or removes the file without a window. Best effort.
    static void writeScreenshotWindowId(QWindow* window);

    // The first window of the application, for the screenshot layout.
    void setFirstWindowProvider(std::function<QWindow*()> provider) { m_firstWindow = std::move(provider); }

signals:
    void started();

private:
    void attachServices();
    void startWatching();
    void onNextTurn(void (AppCore::*step)());
    void buildDestinationManager();
    void buildExportManager();
    void buildLifecycleCoordinator();
    void buildPersistentChangeAdapter();
    void buildSafety();
    void buildShellServices();
    void buildAutoSyncStores();
    void buildAutoSyncManager();
    AutoSyncEnvironment makeAutoSyncEnvironment();
    Task<void> drainForTermination();

    AppComposition m_composition;
    std::unique_ptr<StateRootLock> m_lock;
    bool m_startRequested = false;
    bool m_hasStarted = false;
    bool m_isTerminating = false;
    std::function<QWindow*()> m_firstWindow;

    std::unique_ptr<MountTableWatcher> m_volumeNotifications;
    std::unique_ptr<ApplicationActivation> m_activation;
    std::unique_ptr<ExportDestinationManager> m_exportDestinationManager;
    std::unique_ptr<PhotoLibraryManager> m_photoLibraryManager;
    std::unique_ptr<ExportRecordStore> m_exportRecordStore;
    std::unique_ptr<CollectionExportRecordStore> m_collectionExportRecordStore;
    std::unique_ptr<RecordStoreRouter> m_recordStoreRouter;
    std::unique_ptr<RoutedExportRecordStores> m_routedRecordStores;
    std::shared_ptr<DestinationIOExecuting> m_destinationIO;
    std::unique_ptr<ExportManager> m_exportManager;
    std::unique_ptr<AppLifecycleCoordinator> m_lifecycleCoordinator;
    std::shared_ptr<GlobalPhotoChangeTokenStore> m_photoChangeTokenStore;
    std::unique_ptr<PhotoLibraryPersistentChangeAdapter> m_autoSyncPhotoChangeAdapter;
    std::unique_ptr<FileBackedDestinationSafetyConfirmationStore> m_safetyConfirmations;
    std::unique_ptr<TimelineDestinationHistory> m_timelineHistory;
    std::unique_ptr<CollectionDestinationHistory> m_collectionHistory;
    std::unique_ptr<DestinationSafetyMonitor> m_destinationSafetyMonitor;
    std::unique_ptr<DestinationSnapshotAdapter> m_destinationSnapshotAdapter;
    std::shared_ptr<AutoSyncDirtyStateStore> m_autoSyncDirtyStateStore;
    std::shared_ptr<AutoSyncRetryStateStore> m_autoSyncRetryStateStore;
    std::shared_ptr<AutoSyncRunSummaryStore> m_autoSyncRunSummaryStore;
    std::unique_ptr<UserDefaultsAutoExportScopeStore> m_autoSyncScopeStore;
    std::unique_ptr<ExportManagerAutoSyncAdapter> m_autoSyncExports;
    std::unique_ptr<AccessibilitySettings> m_accessibility;
    StartablePhotoLibraryChangeProviding* m_persistentChangeSource = nullptr;
    std::unique_ptr<AppUpdating> m_updater;
    std::unique_ptr<LoginItemController> m_loginItemController;
    std::unique_ptr<WhatsNewState> m_whatsNewState;
    // Last: it listens to everything above and goes first.
    std::unique_ptr<AutoSyncManager> m_autoSyncManager;
    AutoSyncEnvironment m_autoSyncEnvironment;
};

} // namespace lv
