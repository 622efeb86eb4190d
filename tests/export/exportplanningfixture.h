/*
 * Builds an export manager over a configured destination and a photo catalog, and can keep an
 * automatic run open for the length of a test. The stores are configured before the manager is
 * made. An automatic run is a spawned task waiting on a continuation that the ledger holds, and
 * TearDown finishes it as cancelled.
 */
#pragma once

#include "photolibrary/photolibraryfixture.h"
#include "storebackedmanager.h"

#include "model/runs/exportruncontext.h"
#include "platform/async/continuation.h"
#include "platform/async/spawn.h"
#include "records/exportplacementresolver.h"

#include <QUuid>

namespace lv::test {

// The manager over both real stores (configured for "D1") and the real photo
// library manager over a LibraryBuilder catalog.
class ExportPlanningTest : public StoreBackedManagerTest {
protected:
    void SetUp() override
    {
        StoreBackedManagerTest::SetUp();
        configureAndSettle(u"D1"_qs);
        configureCollections(u"D1"_qs);
        makeManager(&photos.manager);
    }

    void TearDown() override
    {
        // The handle is valid only if the test began an automatic run; otherwise there is nothing
        // to finish.
        if (automaticRun.isValid()) {
            ledgerOf(manager).finishActiveRun(ExportRunResult::cancelled);
            settle();
        }
    }

    // An automatic run is active until the test ends.
    void beginAutomaticRun()
    {
        ExportRunContext context;
        context.runId = QUuid::createUuid();
        context.source = ExportRunSource::autoSync;
        automaticRun = spawn([this, context] {
            return withCheckedContinuation<ExportRunSummary>([this, context](Continuation<ExportRunSummary> resume) {
                ledgerOf(manager).beginActiveRun(context, std::move(resume));
            });
        });
        // Lets the spawned task get as far as beginActiveRun, so that the assertion sees the run
        // as active.
        settle();
        ASSERT_TRUE(manager->isAutoSyncRunActive());
    }

    qint64 generation() const { return manager->queueCoordinator().generation(); }

    static ExportPlacement month(int year, int month) { return ExportPlacementResolver().timelinePlacement(year, month); }

    ManagerFixture photos;
    TaskHandle<ExportRunSummary> automaticRun;
};

} // namespace lv::test
