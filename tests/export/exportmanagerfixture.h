#pragma once

#include "export/exportmanager.h"

#include "manualmainloopactivityobserver.h"
#include "support/asynctest.h"

#include "destination/exportdestination.h"
#include "persistence/recordpersistenceunavailable.h"
#include "platform/async/manualclock.h"
#include "platform/core/inmemoryuserdefaults.h"
#include "platform/core/logger.h"
#include "platform/core/recordingsignposter.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace lv::test {

// A destination whose check and export readiness the test sets.
class FakeExportDestination : public ExportDestination {
public:
    std::optional<QString> selectedFolderURL() const override { return folder; }
    bool canExport() const override { return exportable; }
    std::optional<QString> accessedFolderURL() override { return folder; }
    void endFolderAccess(const QString&) override {}
    std::shared_ptr<ExportDirectoryResolving> directoryAccess(qint64) override { return nullptr; }
    void clearDirectoryAccess() override
    {
        ++directoryAccessClears;
        if (onClearDirectoryAccess)
            onClearDirectoryAccess();
    }
    Task<bool> checkRootIdentity() override
    {
        ++rootChecks;
        co_return rootIsValid;
    }
    Task<void> verifyDestinationBeforeExport() override
    {
        ++verifications;
        co_return;
    }

    std::optional<QString> folder = QStringLiteral("/media/backup");
    bool exportable = true;
    bool rootIsValid = true;
    int rootChecks = 0;
    int verifications = 0;
    int directoryAccessClears = 0;
    std::function<void()> onClearDirectoryAccess;
};

// Both record stores as the manager sees them: every call is traced; a save of a
// store in failingScopes throws as a store that is not ready does.
class FakeExportRecordStores : public ExportRecordStores {
public:
    void setConvertHEICToJPEG(bool convert) override
    {
        trace << QStringLiteral("convert %1").arg(convert);
        converts = convert;
    }
    void checkpointIfNeeded() override { trace << QStringLiteral("checkpoint"); }
    void publishPendingChanges() override { trace << QStringLiteral("publish"); }
    void clearInProgressVariant(const QString& assetId, const ExportPlacement& placement,
                                ExportVariant variant) override
    {
        trace << QStringLiteral("clear %1 %2 %3").arg(assetId, placement.id, toRawValue(variant));
    }
    Task<void> awaitCancellationCleanups() override { co_return; }
    Task<void> flushRecords(const ExportPlacement& placement) override
    {
        trace << QStringLiteral("flush %1").arg(placement.id);
        if (placement.kind == ExportPlacement::Kind::timeline ? failTimeline : failCollection)
            throw RecordPersistenceUnavailable();
        co_return;
    }

    QStringList trace;
    bool converts = false;
    bool failTimeline = false;
    bool failCollection = false;
};

class FakeImportCoordinator : public ImportCoordinating {
public:
    Observable<bool>& isImportingPublisher() override { return isImporting; }
    Observable<std::optional<Stage>>& importStagePublisher() override { return stage; }
    Observable<std::optional<Failure>>& importFailurePublisher() override { return failure; }
    Observable<bool>& previousBackupMissingPublisher() override { return previousBackupMissing; }
    void setPreviousBackupMissing(bool missing) override { previousBackupMissing.set(missing); }
    void startImport(bool, bool) override {}

    Observable<bool> isImporting{false};
    Observable<std::optional<Stage>> stage{std::nullopt};
    Observable<std::optional<Failure>> failure{std::nullopt};
    Observable<bool> previousBackupMissing{false};
};

class CountingRunActivity : public ExportRunActivity {
public:
    void begin() override { ++begins; }
    void end() override { ++ends; }
    int begins = 0;
    int ends = 0;
};

// The per-asset export of each job: runs the test's body, then answers its signal.
class ScriptedJobExporter : public ExportJobExporting {
public:
    Task<std::optional<ExportFailureSignal>> exportJob(ExportJob job, qint64 generation) override
    {
        exported << job.assetLocalIdentifier;
        if (onExport)
            onExport(job, generation);
        co_return signal;
    }

    QStringList exported;
    std::function<void(const ExportJob&, qint64)> onExport;
    std::optional<ExportFailureSignal> signal;
};

inline ExportPlacement timelinePlacement(int month = 3)
{
    ExportPlacement placement;
    placement.kind = ExportPlacement::Kind::timeline;
    placement.id = QStringLiteral("timeline:2024-%1").arg(month, 2, 10, QLatin1Char('0'));
    placement.displayName = placement.id;
    return placement;
}

inline ExportPlacement favoritesPlacement()
{
    ExportPlacement placement;
    placement.kind = ExportPlacement::Kind::favorites;
    placement.id = QStringLiteral("collections:favorites");
    placement.displayName = QStringLiteral("Favorites");
    return placement;
}

class ExportManagerFixture : public ::testing::Test {
protected:
    ExportManagerFixture() { Logger::clearRecentEntries(); }

    ExportManager& manager(QStringList launchArguments = {})
    {
        if (!m_manager) {
            auto observer = std::make_unique<ManualMainLoopActivityObserver>();
            m_manager = std::make_unique<ExportManager>(ExportManager::Services{
                destination,
                records,
                jobs,
                defaults,
                [this](ImportCoordinating::Host& host, ExportQueueCoordinator&) {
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
        ExportManager::ManualRunFeedback feedback;
        feedback.generation = manager().queueCoordinator().generation();
        feedback.completedCount = completed;
        feedback.failedCount = failed;
        manager().setManualRunFeedback(feedback);
    }

    // Queues the jobs through a preparation and lets the queue work them off.
    void exportJobs(const QList<ExportJob>& queued)
    {
        ExportManager& exporter = manager();
        exporter.startPreparation(exporter.queueCoordinator().generation(), [&exporter, queued]() -> Task<bool> {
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
    std::unique_ptr<ExportManager> m_manager;
};

} // namespace lv::test
