/*
 * Replaces the collaborators of the export manager with versions that a test steers through public
 * fields and reads back through counters and string traces. The destination, the record stores and
 * the import coordinator answer from those fields, while the job exporter runs hooks supplied by
 * the test. Hooks run synchronously inside the call that triggers them, after that call has been
 * counted or recorded, so a hook can use the count to act on a particular call.
 */
#pragma once

#include "exportmanagerpieces.h"

#include "export/exportjobexporting.h"
#include "export/exportrecordstores.h"
#include "export/exportrunactivity.h"

#include "destination/exportdestination.h"
#include "persistence/recordstore/recordpersistenceunavailable.h"

#include <QStringList>

#include <functional>
#include <memory>

namespace lv::test {

// A destination whose check and export readiness the test sets.
class FakeExportDestination : public ExportDestination {
public:
    std::optional<QString> selectedFolderURL() const override { return folder; }
    bool canExport() const override { return exportable; }
    ExportDestinationStatus status() const override
    {
        // A status set by the test wins; otherwise it follows exportable. Setting reportedStatus
        // leaves canExport unchanged, so a test that wants both to agree has to set both.
        return reportedStatus.value_or(exportable ? ExportDestinationStatus::ready : ExportDestinationStatus::unreachable);
    }
    std::optional<QString> accessedFolderURL() override { return folder; }
    void endFolderAccess(const QString&) override {}
    std::shared_ptr<ExportDirectoryResolving> directoryAccess(qint64) override { return nullptr; }
    void clearDirectoryAccess() override
    {
        // Counted before the hook runs, so the hook sees a total that includes this call.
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
    // The status when it is not simply ready or unreachable.
    std::optional<ExportDestinationStatus> reportedStatus;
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
        // The flag is formatted as a number, so switching conversion on is traced as "convert 1".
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
        // Traced before the possible throw, so a failed save shows up in the trace as well.
        trace << QStringLiteral("flush %1").arg(placement.id);
        // Every kind other than timeline is treated as belonging to the collection store, so a
        // favorites placement fails with failCollection and not with failTimeline.
        if (placement.kind == ExportPlacement::Kind::timeline ? failTimeline : failCollection)
            throw RecordPersistenceUnavailable();
        co_return;
    }

    QStringList trace;
    bool converts = false;
    bool failTimeline = false;
    bool failCollection = false;
};

// The publishers hand out references to the public observables, so a test changes what the manager
// sees by setting them directly. Starting or cancelling an import is only recorded here:
// isImporting does not change by itself, and a test that needs it to must set it, for example from
// onStart.
class FakeImportCoordinator : public ImportCoordinating {
public:
    Observable<bool>& isImportingPublisher() override { return isImporting; }
    Observable<std::optional<Stage>>& importStagePublisher() override { return stage; }
    Observable<std::optional<Failure>>& importFailurePublisher() override { return failure; }
    Observable<bool>& previousBackupMissingPublisher() override { return previousBackupMissing; }
    void setPreviousBackupMissing(bool missing) override { previousBackupMissing.set(missing); }
    void startImport(bool verifyAgainstHistory, bool reportNoBackupFound) override
    {
        // Both flags are written as digits, so a start with verification and without the report
        // reads "start 1 0".
        starts << QStringLiteral("start %1 %2").arg(verifyAgainstHistory).arg(reportNoBackupFound);
        if (onStart)
            onStart();
    }
    void cancelImport() override { ++cancels; }

    Observable<bool> isImporting{false};
    Observable<std::optional<Stage>> stage{std::nullopt};
    Observable<std::optional<Failure>> failure{std::nullopt};
    Observable<bool> previousBackupMissing{false};
    QStringList starts;
    std::function<void()> onStart;
    int cancels = 0;
};

// Begins and ends are counted apart, so a test can tell an activity still held from one that was
// begun and ended.
class CountingRunActivity : public ExportRunActivity {
public:
    void begin() override { ++begins; }
    void end() override { ++ends; }
    int begins = 0;
    int ends = 0;
};

// The per-asset export of each job: runs the test's body, awaits its hold if any,
// then answers its signal.
class ScriptedJobExporter : public ExportJobExporting {
public:
    // The job is taken by value, so it stays alive in the coroutine while a hold suspends it.
    Task<std::optional<ExportFailureSignal>> exportJob(ExportJob job, qint64 generation) override
    {
        // Recorded before the hooks, so inside onExport the size of exported is 1 for the first
        // job.
        exported << job.assetLocalIdentifier;
        if (onExport)
            onExport(job, generation);
        if (hold) {
            auto held = hold(job);
            co_await std::move(held);
        }
        // Read only after the hold has finished, so a test can still choose the outcome while the
        // job is held.
        co_return signal;
    }

    QStringList exported;
    std::function<void(const ExportJob&, qint64)> onExport;
    std::function<Task<void>(const ExportJob&)> hold;
    std::optional<ExportFailureSignal> signal;
};

inline ExportPlacement timelinePlacement(int month = 3)
{
    ExportPlacement placement;
    placement.kind = ExportPlacement::Kind::timeline;
    // The month is padded to two digits: 3 gives "timeline:2024-03".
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

} // namespace lv::test
