#pragma once

#include "persistence/files/exportdirectoryresolving.h"
#include "persistence/reconciliation/completedfilecheck.h"
#include "platform/async/cancellation.h"
#include "platform/async/detached.h"
#include "platform/async/task.h"
#include "platform/core/logger.h"
#include "records/pruneresult.h"
#include "records/recordedfilescan.h"

#include <QPointer>

#include <exception>
#include <functional>
#include <optional>
#include <utility>

namespace lv {

// The completed-file check of the probes' paths; nothing without probes.
template <class Probe>
std::optional<CompletedFileCheck> completedFileCheckOf(const QList<Probe>& probes, const QString& root,
                                                       std::shared_ptr<const ReconciliationFileChecking> checker)
{
    if (probes.isEmpty())
        return std::nullopt;
    CompletedFileCheck check{root, {}, std::move(checker)};
    for (const Probe& probe : probes)
        check.addPath(probe.path);
    return check;
}

// Pruning and the presence test of a record store, written once over the
// store's completed-variant probes. Side supplies, for its Store:
//   using Probe (with a QString path),
//   static std::function<QList<Probe>()> probeBuilder(const Store&, const QString& root):
//     a closure over copies of the history that any thread may run (throws),
//   static void removeMissing(Store&, const QList<Probe>&, qint64& variants, qint64& records),
//   static constexpr const char* kPrunedMessage.
template <class Store, class Side>
class RecordReconciliation {
public:
    using Probe = typename Side::Probe;

    // Removes the done variants whose files are gone; (0, 0) when the caller's
    // work is no longer wanted or the history changed while the files were tested.
    static Task<PruneResult> pruneMissing(QPointer<Store> store, QString root,
                                          std::shared_ptr<ExportDirectoryResolving> directoryAccess,
                                          std::function<bool()> isCurrent)
    {
        auto wanted = stillWanted(store, isCurrent);
        if (!co_await std::move(wanted))
            co_return PruneResult{};
        const quint64 revision = store->beginReconciliation();
        auto building = builtProbes(*store, root);
        Probes built = co_await std::move(building);
        if (!store)
            co_return PruneResult{};
        const RecordedFileScan scan(root, store->reconciliationFileChecker(), std::move(directoryAccess));
        std::optional<QList<qsizetype>> missing;
        std::exception_ptr failure;
        try {
            auto tested = scan.missingPaths(std::exchange(built.paths, {}));
            missing = co_await std::move(tested);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!store)
            co_return PruneResult{};
        auto landed = cleanupsLanded(store);
        if (!co_await std::move(landed))
            co_return PruneResult{};
        auto stillCurrent = stillWanted(store, isCurrent);
        if (!co_await std::move(stillCurrent) || store->reconciliationRevision() != revision)
            co_return PruneResult{};
        if (failure)
            std::rethrow_exception(failure);
        PruneResult result;
        store->mutationAdmission().enter();
        Side::removeMissing(*store, pick(built.probes, *missing), result.prunedVariants, result.prunedRecords);
        store->mutationAdmission().leave();
        store->checkpointIfLogIsLarge();
        store->logger()->info(Side::kPrunedMessage, result.prunedVariants, result.prunedRecords);
        auto released = releasedOffTheMainThread(std::move(built));
        co_await std::move(released);
        co_return result;
    }

    // True when a recorded file is present, false when none is and the root can
    // be listed, nothing when there is nothing to test.
    static Task<std::optional<bool>> reconcileWithDisk(QPointer<Store> store, QString root,
                                                       std::shared_ptr<ExportDirectoryResolving> directoryAccess,
                                                       std::function<bool()> isCurrent)
    {
        auto wanted = stillWanted(store, isCurrent);
        if (!co_await std::move(wanted))
            co_return std::nullopt;
        auto building = builtProbes(*store, root);
        Probes built = co_await std::move(building);
        if (!store || built.paths.isEmpty())
            co_return std::nullopt;
        const RecordedFileScan scan(root, store->reconciliationFileChecker(), std::move(directoryAccess));
        auto tested = scan.anyPathExists(std::exchange(built.paths, {}));
        const bool present = co_await std::move(tested);
        auto released = releasedOffTheMainThread(std::move(built));
        co_await std::move(released);
        co_return present;
    }

private:
    struct Probes {
        QList<Probe> probes;
        QStringList paths;
    };

    // A large history's probes take long to build: never in one turn of the main loop.
    static Task<Probes> builtProbes(const Store& store, const QString& root)
    {
        auto building = detached(TaskPriority::utility, [build = Side::probeBuilder(store, root)] {
            Probes built{build(), {}};
            built.paths = pathsOf(built.probes);
            return built;
        });
        co_return co_await std::move(building);
    }

    // Freeing a large history's probes is a long turn of its own.
    static Task<void> releasedOffTheMainThread(Probes built)
    {
        auto releasing = detached(TaskPriority::utility, [built = std::move(built)]() mutable { built = {}; });
        co_await std::move(releasing);
    }

    static Task<bool> stillWanted(QPointer<Store> store, const std::function<bool()>& isCurrent)
    {
        if (!store || !isCurrent())
            co_return false;
        const bool cancelled = co_await isCancelled();
        co_return !cancelled && store->state() == RecordStoreState::ready;
    }

    // False when the wait was cancelled.
    static Task<bool> cleanupsLanded(QPointer<Store> store)
    {
        try {
            auto landed = store->awaitCancellationCleanups();
            co_await std::move(landed);
        } catch (const CancellationError&) {
            co_return false;
        }
        co_return bool(store);
    }

    static QStringList pathsOf(const QList<Probe>& probes)
    {
        QStringList paths;
        paths.reserve(probes.size());
        for (const Probe& probe : probes)
            paths.append(probe.path);
        return paths;
    }

    static QList<Probe> pick(const QList<Probe>& probes, const QList<qsizetype>& indexes)
    {
        QList<Probe> picked;
        picked.reserve(indexes.size());
        for (const qsizetype index : indexes)
            picked.append(probes[index]);
        return picked;
    }
};

} // namespace lv
