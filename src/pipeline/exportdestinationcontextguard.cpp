/*
 * Ties an export job to the run, folder and store destination it began with, and ends it with
 * CancellationError once one of them differs. resolveContext takes the snapshot. The ensure
 * methods await the task's cancellation state and pass it to the check methods, which compare
 * without suspending. A passed check holds only for that moment, so it has to be repeated after
 * later suspensions.
 */
#include "pipeline/exportdestinationcontextguard.h"

#include "destination/exportdestination.h"
#include "pipeline/exportqueuecoordinating.h"
#include "platform/async/cancellation.h"
#include "platform/core/error.h"

namespace lv {

ExportDestinationContextGuard::ExportDestinationContextGuard(std::weak_ptr<ExportQueueCoordinating> queue,
                                                             ExportDestination& destination,
                                                             ConfiguredDestinationId configuredDestinationId,
                                                             std::shared_ptr<DestinationIOExecuting> io)
    : m_queue(std::move(queue))
    , m_destination(destination)
    , m_configuredDestinationId(std::move(configuredDestinationId))
    , m_io(std::move(io))
{
}

Task<ExportDestinationContext> ExportDestinationContextGuard::resolveContext(ExportPlacement placement,
                                                                            qint64 generation) const
{
    co_await ensureRunIsCurrent(generation);
    const std::optional<QString> root = m_destination.selectedFolderURL();
    if (!root)
        throw CancellationError();
    ExportDestinationContext context;
    context.root = *root;
    context.destinationId = m_configuredDestinationId(isCollection(placement));
    context.generation = generation;
    context.io = m_io;
    context.directories = m_destination.directoryAccess(generation);
    co_await ensureRunIsCurrent(generation);
    // Folder or store may have changed during the awaits, so the finished snapshot is compared
    // with the live values before it is handed out.
    co_await ensureContextIsCurrent(context, placement);
    co_return context;
}

Task<void> ExportDestinationContextGuard::ensureContextIsCurrent(ExportDestinationContext context,
                                                                 ExportPlacement placement) const
{
    const bool cancelled = co_await isCancelled();
    checkContext(context, placement, cancelled);
}

Task<void> ExportDestinationContextGuard::ensureRunIsCurrent(qint64 generation) const
{
    const bool cancelled = co_await isCancelled();
    checkRun(generation, cancelled);
}

void ExportDestinationContextGuard::checkContext(const ExportDestinationContext& context,
                                                 const ExportPlacement& placement, bool isTaskCancelled) const
{
    // Has to come first: once detached it throws before the destination reference, which may
    // dangle by then, is read.
    checkRun(context.generation, isTaskCancelled);
    if (m_destination.selectedFolderURL() != context.root)
        throw CancellationError();
    // Two absent ids are equal, so a store that had no destination at the start passes while it
    // still has none.
    if (m_configuredDestinationId(isCollection(placement)) != context.destinationId)
        throw CancellationError();
}

void ExportDestinationContextGuard::checkRun(qint64 generation, bool isTaskCancelled) const
{
    if (m_detached)
        throw CancellationError();
    const std::shared_ptr<ExportQueueCoordinating> queue = m_queue.lock();
    // Without a queue there is no generation to compare, and the cancellation flag is not
    // consulted either; checkContext still compares folder and destination.
    if (!queue)
        return;
    if (isTaskCancelled || queue->generation() != generation)
        throw CancellationError();
}

bool ExportDestinationContextGuard::isCollection(const ExportPlacement& placement)
{
    // Every kind other than timeline is looked up in the collection store, including a kind added
    // later.
    return placement.kind != ExportPlacement::Kind::timeline;
}

} // namespace lv
