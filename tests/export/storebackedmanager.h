/*
 * Sets up an ExportManager on the record stores inherited from CollectionRecordStoreTest. Nothing
 * is built until makeManager is called, so a test can configure the stores and pick its services
 * first.
 */
#pragma once

#include "exportmanagerfakes.h"
#include "manualmainloopactivityobserver.h"
#include "records/collectionrecordstorefixture.h"

#include "export/routedexportrecordstores.h"
#include "platform/core/inmemoryuserdefaults.h"
#include "records/recordstorerouter.h"

#include <memory>

namespace lv::test {

// The manager over the real router and both stores in a temporary state folder,
// with a fake import, run activity and main loop, and the fake destination unless
// the test brings one.
class StoreBackedManagerTest : public CollectionRecordStoreTest {
protected:
    // What is passed by pointer stays the caller's and must outlive the manager. A null
    // destination is replaced by the fake one, while a null library or cache control is passed on
    // as null.
    void makeManager(PhotoLibraryService* photoLibrary = nullptr, ExportDestination* otherDestination = nullptr,
                     AssetCacheControlling* assetCache = nullptr)
    {
        router = std::make_unique<RecordStoreRouter>(*store, *collections);
        records = std::make_unique<RoutedExportRecordStores>(*router);
        ExportManager::Services services{
            otherDestination ? *otherDestination : destination,
            *records,
            &jobs,
            defaults,
            [this](ImportCoordinating::Host&, ExportQueueCoordinator&) {
                auto coordinator = std::make_unique<FakeImportCoordinator>();
                import = coordinator.get();
                return coordinator;
            },
            {signposter, std::make_unique<ManualMainLoopActivityObserver>(), [] { return quint64(0); }},
            std::make_shared<CountingRunActivity>(),
            nullptr,
            clock,
            {},
        };
        services.recordStoreRouter = router.get();
        services.photoLibrary = photoLibrary;
        services.assetCacheControl = assetCache;
        manager = std::make_unique<ExportManager>(std::move(services));
    }

    FakeExportDestination destination;
    ScriptedJobExporter jobs;
    InMemoryUserDefaults defaults;
    // The router and the records are declared before the manager, which refers to both, so that
    // they are destroyed after it.
    std::unique_ptr<RecordStoreRouter> router;
    std::unique_ptr<RoutedExportRecordStores> records;
    std::unique_ptr<ExportManager> manager;
    FakeImportCoordinator* import = nullptr;
};

} // namespace lv::test
