/*
 * Runs an automatic export and delivers its summary to the awaiting caller. runExport refuses a
 * second run, wraps the caller in a continuation and passes it to beginAutomaticRun, which starts
 * the scope and then opens the bookkeeping. The order of those steps matters, even when the start
 * fails.
 */
#include "export/exportmanager.h"

#include "platform/async/mainthread.h"

namespace lv {

Task<ExportRunSummary> ExportManager::runExport(ExportRunContext context)
{
    assertMainThread();
    if (const std::optional<ExportRunContext>& active = activeRunContext()) {
        m_logger.fault("runExport %{public}s rejected: run %{public}s is active; AutoSync may report a failed run but "
                       "keeps pending work",
                       context.runId, active->runId);
        ExportRunSummary summary;
        summary.context = context;
        summary.endedAt = m_clock->now();
        summary.result = ExportRunResult::failed;
        co_return summary;
    }
    // The coroutine stays suspended until the run's continuation is resumed with a summary.
    auto run = withCheckedContinuation<ExportRunSummary>(
        [this, context](Continuation<ExportRunSummary> continuation) {
            beginAutomaticRun(context, std::move(continuation));
        },
        QStringLiteral("runExport(context:)"));
    co_return co_await std::move(run);
}

void ExportManager::beginAutomaticRun(const ExportRunContext& context, Continuation<ExportRunSummary> continuation)
{
    // The start runs under the context but before the bookkeeping, so that its
    // counter reset comes before the totals the run's counts start from.
    setActiveRunContext(context);
    const bool started = startAutomaticScope(context);
    beginActiveRun(context, std::move(continuation));
    // A refused start is finished only after beginActiveRun has taken the continuation, so the
    // caller still gets a failed summary.
    if (!started)
        finishActiveRun(ExportRunResult::failed);
}

bool ExportManager::startAutomaticScope(const ExportRunContext& context)
{
    // An import or export work already present would mix with this run's counts, so the start is
    // refused.
    if (isImporting() || hasExportWork())
        return false;
    switch (context.scope.kind) {
    case ExportRunScope::Kind::timelineFullLibrary:
        startExportAll(context.selection);
        break;
    case ExportRunScope::Kind::favoritesFull:
        startExportFavorites(context.selection);
        break;
    case ExportRunScope::Kind::allAlbumsFull:
        startExportAllAlbums(context.selection);
        break;
    case ExportRunScope::Kind::allSharedAlbumsFull:
        startExportAllSharedAlbums(context.selection);
        break;
    default:
        return false;
    }
    // Success is read from the resulting state: a start call that left no preparation under way
    // counts as refused.
    return isPreparingExport();
}

} // namespace lv
