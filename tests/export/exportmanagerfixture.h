/*
 * Builds an ExportManager over the fakes and gives tests helpers to create jobs, set up a manual
 * run and push jobs through the queue. The manager is made by the first call to manager(), so
 * fakes and defaults can be prepared before that. Helpers that need the manager create it as a
 * side effect. Time comes from a manual clock and main loop activity from a manual observer.
 */
#pragma once

#include "exportmanagerfakes.h"
#include "manualmainloopactivityobserver.h"
#include "support/asynctest.h"

#include "platform/async/manualclock.h"
#include "platform/core/inmemoryuserdefaults.h"
#include "platform/core/logger.h"
#include "platform/core/recordingsignposter.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace lv::test {

class ExportManagerFixture : public ::testing::Test {
protected:
    // The log is shared by the whole process, so entries of earlier tests must go before this one
    // reads it.
    ExportManagerFixture() { Logger::clearRecentEntries(); }

    // The launch arguments count only on the call that creates the manager; later calls return the
    // existing one and ignore them.
    ExportManager& manager(QStringList launchArguments = {})
    {
        if (!m_manager) {
            auto observer = std::make_unique<ManualMainLoopActivityObserver>();
            m_manager = std::make_unique<ExportManager>(ExportManager::Services{
                destination,
                records,
                &jobs,
                defaults,
                [this](ImportCoordinating::Host& host, ExportQueueCoordinator&) {
                    // The coordinator is handed over to the manager and the fixture keeps plain
                    // pointers, so import and importHost are null until manager() has run.
                    importHost = &host;
                    auto coordinator = std::make_unique<FakeImportCoordinator>();
                    import = coordinator.get();
                    return coordinator;
                },
                {signposter, std::move(observer), [] { return quint64(0); }},
                activity,
                nullptr,
                clock,
                std::move(launchArguments),
            });
        }
        return *m_manager;
    }

    ExportJob job(const QString& asset, ExportPlacement placement = timelinePlacement())
    {
        return ExportJob{asset, std::move(placement), manager().settingsSnapshot()};
    }

    // A manual run of the current generation with these counts.
    void beginManualRun(qint64 completed = 0, qint64 failed = 0)
    {
        ExportRunLedger::ManualRunFeedback feedback;
        feedback.generation = manager().queueCoordinator().generation();
        feedback.completedCount = completed;
        feedback.failedCount = failed;
        ledgerOf(manager()).setManualRunFeedback(feedback);
    }

    // Queues the jobs through a preparation and lets the queue work them off.
    void exportJobs(const QList<ExportJob>& queued)
    {
        ExportManager& exporter = manager();
        // The jobs are captured by copy, so the preparation does not depend on the caller's list.
        ledgerOf(exporter).startPreparation(exporter.queueCoordinator().generation(), [&exporter, queued]() -> Task<bool> {
            exporter.queueCoordinator().enqueue(queued);
            co_return false;
        });
        settle();
    }

    FakeExportDestination destination;
    FakeExportRecordStores records;
    ScriptedJobExporter jobs;
    InMemoryUserDefaults defaults;
    RecordingSignposter signposter;
    std::shared_ptr<CountingRunActivity> activity = std::make_shared<CountingRunActivity>();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    FakeImportCoordinator* import = nullptr;
    ImportCoordinating::Host* importHost = nullptr;

private:
    // Declared last so that it is destroyed first, while the fakes handed to it still exist.
    std::unique_ptr<ExportManager> m_manager;
};

} // namespace lv::test
