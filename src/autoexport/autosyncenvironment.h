#pragma once

#include "autoexport/autosyncstatestore.h"
#include "platform/async/task.h"

#include <functional>
#include <memory>
#include <optional>

namespace lv {

class AutoExportScopeProviding;
class AutoSyncClock;
class AutoSyncDestinationProviding;
class AutoSyncExportRunning;
class AutoSyncImportProviding;
class AutoSyncPhotosAuthorizationProviding;
class AutoSyncRunSummaryStore;
class PhotoLibraryChangeProviding;
class RecordStoreRouter;
class UserDefaults;

// What Auto Export is attached to. The composition root builds it; every service
// outlives the manager.
struct AutoSyncEnvironment {
    AutoSyncExportRunning* exportRunner = nullptr;
    AutoSyncDestinationProviding* destination = nullptr;
    AutoExportScopeProviding* scopes = nullptr;
    PhotoLibraryChangeProviding* photos = nullptr;
    AutoSyncImportProviding* importing = nullptr;
    std::shared_ptr<AutoSyncDirtyStateStore> dirtyStateStore;
    std::shared_ptr<AutoSyncRetryStateStore> retryStateStore;
    std::shared_ptr<AutoSyncRunSummaryStore> runSummaryStore;
    // The current time and every timer.
    std::shared_ptr<AutoSyncClock> clock;
    AutoSyncPhotosAuthorizationProviding* photosAuthorization = nullptr;
    UserDefaults* userDefaults = nullptr;
    // The export history, read when retry entries of exported versions are pruned.
    RecordStoreRouter* records = nullptr;
    // The destination folder's available space in bytes, read off the main
    // thread; absent where it cannot be read. Empty: nothing looks for room.
    std::function<Task<std::optional<qint64>>()> destinationAvailableCapacity;
};

} // namespace lv
