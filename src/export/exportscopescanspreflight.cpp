/*
 * Counts recorded files that are missing at the destination and adds the number to the manual
 * run's feedback. Both entry points supply a function that builds the check for a folder;
 * runRecordedFileCheck builds it, countMissingFiles runs it under folder access, and
 * classifyCheckFailure decides what an error means. Cancellation and an unreachable destination
 * end the scan, while other errors are logged and the scan goes on. The result counts only while
 * the run is current and the same folder stays selected.
 */
#include "export/exportscopescans.h"

#include "export/exportqueuecoordinator.h"
#include "export/exportrunledger.h"
#include "export/exportsettings.h"
#include "export/exportworkstate.h"

#include "destination/exportdestination.h"
#include "model/destination/exportdestinationerror.h"
#include "platform/async/cancellation.h"
#include "platform/async/freeonpool.h"
#include "platform/core/errorsignature.h"
#include "records/collectionreconciliation.h"
#include "records/recordstorerouter.h"
#include "records/timelinereconciliation.h"

#include <QScopeGuard>

namespace lv {

namespace {

// The two texts are filled for the kind other alone, as the other kinds are not logged.
struct CheckFailure {
    enum class Kind { unreachable, cancelled, other };
    Kind kind = Kind::other;
    QString description;
    QString signature;
};

CheckFailure describeCheckFailure(const std::exception_ptr& failure)
{
    // Handlers are tried in order, so the specific types must stand before std::exception, which
    // would otherwise take those derived from it.
    try {
        std::rethrow_exception(failure);
    } catch (const CancellationError&) {
        return {CheckFailure::Kind::cancelled, {}, {}};
    } catch (const ExportDestinationError& error) {
        if (error.errorCase() == ExportDestinationError::Case::notAvailable)
            return {CheckFailure::Kind::unreachable, {}, {}};
        return {CheckFailure::Kind::other, describeError(error), errorSignature(error)};
    } catch (const std::exception& error) {
        return {CheckFailure::Kind::other, describeError(error), errorSignature(error)};
    }
}

// Wraps a plain call in a task, so it fits the same function type as the timeline check. The store
// is held by reference and must outlive the task.
Task<std::optional<CompletedFileCheck>> collectionCheck(const CollectionExportRecordStore& store, QString root,
                                                        QString placementId)
{
    co_return CollectionReconciliation::makeCompletedFileCheck(store, root, placementId);
}

} // namespace

// With neither year nor month the check spans the whole timeline, as scanAllYears uses it.
Task<void> ExportScopeScans::checkRecordedFiles(qint64 generation, std::optional<int> year, std::optional<int> month)
{
    ExportRecordStore& store = recordStoreRouter().timelineStore();
    auto check = runRecordedFileCheck(generation, [&store, year, month](QString root) {
        return TimelineReconciliation::verifyCompletedVariants(store, std::move(root), year, month);
    });
    co_await std::move(check);
}

Task<void> ExportScopeScans::checkRecordedCollectionFiles(qint64 generation, MakeCompletedFileCheck makeCheck)
{
    auto check = runRecordedFileCheck(generation, std::move(makeCheck));
    co_await std::move(check);
}

ExportScopeScans::MakeCompletedFileCheck ExportScopeScans::collectionFileCheck(const QString& placementId) const
{
    const CollectionExportRecordStore& store = recordStoreRouter().collectionStore();
    // The placement id is copied, because the function is called after the caller's string may be
    // gone.
    return [&store, placementId](QString root) { return collectionCheck(store, std::move(root), placementId); };
}

Task<void> ExportScopeScans::runRecordedFileCheck(qint64 generation, MakeCompletedFileCheck makeCheck)
{
    // An automatic sync run goes without this check.
    if (m_ledger.isAutoSyncRunActive())
        co_return;
    auto settled = waitForDestinationIfBlocked();
    co_await std::move(settled);
    auto current = checkpoint(generation);
    co_await std::move(current);
    const std::optional<QString> root = m_destination.selectedFolderURL();
    if (!root)
        co_return;
    // Held until after the handler, because classifying it needs a co_await, which a catch block
    // does not allow.
    std::exception_ptr failure;
    try {
        auto made = makeCheck(*root);
        std::optional<CompletedFileCheck> check = co_await std::move(made);
        if (check) {
            auto counting = countMissingFiles(*check, *root, generation);
            const int missing = co_await std::move(counting);
            // There is no feedback to write to if the ledger has none for this generation. Counts
            // add up, so checks that find 2 and 3 missing files leave 5.
            if (ExportRunLedger::ManualRunFeedback* feedback = m_ledger.manualRunFeedbackFor(generation))
                feedback->missingFileCount += missing;
            // A whole history's paths take more than a turn of the main loop to free.
            auto freeing = freeOnPool(std::move(*check));
            co_await std::move(freeing);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        auto classified = classifyCheckFailure(failure, *root, generation);
        co_await std::move(classified);
    }
}

// The folder's access and the directory access end with this call, on every path.
Task<int> ExportScopeScans::countMissingFiles(CompletedFileCheck check, QString root, qint64 generation)
{
    // Waited for again, since building the check may have taken long enough for the destination to
    // change state.
    auto settled = waitForDestinationIfBlocked();
    co_await std::move(settled);
    auto beforeWalk = checkpoint(generation);
    co_await std::move(beforeWalk);
    // Tested before and after the walk, so a count made in a folder that is no longer selected is
    // thrown away.
    requireSelectedFolder(root);
    const std::optional<QString> scoped = m_destination.accessedFolderURL();
    // classifyCheckFailure takes this error as an unreachable destination and stops the run.
    if (!scoped)
        throw ExportDestinationError::notAvailable();
    // Set up as soon as access is held, so that the exceptions thrown further down still release
    // it. It keeps its own copy of the folder.
    const auto endAccess = qScopeGuard([this, folder = *scoped] { m_destination.endFolderAccess(folder); });
    std::shared_ptr<ExportDirectoryResolving> access = m_destination.directoryAccess(generation);
    auto walk = check.run(std::move(access));
    const int missing = co_await std::move(walk);
    auto afterWalk = checkpoint(generation);
    co_await std::move(afterWalk);
    requireSelectedFolder(root);
    co_return missing;
}

Task<void> ExportScopeScans::waitForDestinationIfBlocked()
{
    if (m_destination.canExport())
        co_return;
    auto settled = m_destination.waitForValidationToSettle();
    co_await std::move(settled);
}

// A changed folder counts as cancellation and not as an error, so nothing is logged for it.
void ExportScopeScans::requireSelectedFolder(const QString& root) const
{
    if (m_destination.selectedFolderURL() != root)
        throw CancellationError();
}

// Returns normally just for failures that should not hold up the export; the scan then goes on
// without a count.
Task<void> ExportScopeScans::classifyCheckFailure(std::exception_ptr failure, QString root, qint64 generation)
{
    const CheckFailure described = describeCheckFailure(failure);
    if (described.kind == CheckFailure::Kind::cancelled)
        throw CancellationError();
    // Comes before the ledger is touched, so a failure from a superseded run neither stops the
    // newer one nor reaches the log.
    auto current = checkpoint(generation);
    co_await std::move(current);
    if (described.kind == CheckFailure::Kind::unreachable) {
        m_ledger.stopForUnreachableDestination(root);
        // Stopping the ledger does not unwind this call, so the exception carries the stop to the
        // waiting scan.
        throw CancellationError();
    }
    m_logger.error("Could not check recorded files: %{private,mask.hash}s [%{public}s]", described.description,
                   described.signature);
}

} // namespace lv
