/*
 * Ties the timeline store to the shared reconciliation and builds the list of completed files to
 * check on disk. pruneMissing and reconcileWithDisk only forward to RecordReconciliation, which
 * gets what is particular to the timeline from TimelineSide. verifyCompletedVariants takes records
 * and checker from the store up front and then works on these alone, either at once or in a
 * detached task.
 */
#include "records/timelinereconciliation.h"

#include "platform/async/detached.h"
#include "records/recordreconciliation.h"

#include <atomic>

namespace lv {

namespace {

// The timeline's half of the RecordReconciliation template: the probe type, the log text, how
// probes are built and how missing variants are removed.
struct TimelineSide {
    using Probe = ExportRecordStore::CompletedVariantProbe;

    // The two numbers are variants first, then records, the same order as the counts of
    // removeMissing.
    static constexpr auto kPrunedMessage = "Reconciled timeline: pruned %ld variants, %ld records";

    static std::function<QList<Probe>()> probeBuilder(const ExportRecordStore& store, const QString& root)
    {
        // The records are captured when the builder is made and the returned function never
        // touches the store, so it can run on another thread. The two nullopt arguments set no
        // year or month, so the whole timeline is probed.
        return [records = store.visibleRecords(), root] {
            return ExportRecordStore::completedVariantProbes(records, root, std::nullopt, std::nullopt);
        };
    }
    static void removeMissing(ExportRecordStore& store, const QList<Probe>& missing, qint64& variants,
                              qint64& records)
    {
        store.removeMissingVariants(missing, variants, records);
    }
};

using Reconciliation = RecordReconciliation<ExportRecordStore, TimelineSide>;

std::optional<CompletedFileCheck> checkOf(const TimelineHistory::Records& records, const QString& root,
                                          std::optional<int> year, std::optional<int> month,
                                          const std::shared_ptr<const ReconciliationFileChecking>& checker)
{
    CompletedFileCheck check{root, ExportRecordStore::completedFilesByFolder(records, root, year, month), checker};
    // No completed file in the range means no check at all, so callers get nullopt instead of a
    // check with an empty folder list.
    if (check.namesByFolder.isEmpty())
        return std::nullopt;
    return check;
}

} // namespace

Task<PruneResult> TimelineReconciliation::pruneMissing(ExportRecordStore& store, QString root,
                                                       std::shared_ptr<ExportDirectoryResolving> directoryAccess,
                                                       std::function<bool()> isCurrent)
{
    return Reconciliation::pruneMissing(&store, std::move(root), std::move(directoryAccess), std::move(isCurrent));
}

Task<std::optional<bool>> TimelineReconciliation::reconcileWithDisk(
    ExportRecordStore& store, QString root, std::shared_ptr<ExportDirectoryResolving> directoryAccess,
    std::function<bool()> isCurrent)
{
    return Reconciliation::reconcileWithDisk(&store, std::move(root), std::move(directoryAccess),
                                             std::move(isCurrent));
}

Task<std::optional<CompletedFileCheck>> TimelineReconciliation::verifyCompletedVariants(ExportRecordStore& store,
                                                                                        QString root,
                                                                                        std::optional<int> year,
                                                                                        std::optional<int> month)
{
    TimelineHistory::Records records = store.visibleRecords();
    std::shared_ptr<const ReconciliationFileChecking> checker = store.reconciliationFileChecker();
    // With a year the check is built right here, before any suspension. A month given without a
    // year takes the detached path below, which still passes the month on.
    if (year)
        co_return checkOf(records, root, year, month, checker);
    // Shared by the task and the cancellation handler, since either may outlast the other; atomic
    // because they can run on different threads.
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    auto built = detached(TaskPriority::utility,
                          [records = std::move(records), root, month, checker, cancelled] {
                              // The flag is read once, before the work begins: a cancellation that
                              // comes earlier spares the whole build, while one that comes later
                              // does not interrupt it.
                              if (*cancelled)
                                  throw CancellationError();
                              return checkOf(records, root, std::nullopt, month, checker);
                          });
    auto guarded = withCancellationHandler(std::move(built), [cancelled] { cancelled->store(true); });
    co_return co_await std::move(guarded);
}

} // namespace lv
