#pragma once

#include "model/records/exportplacement.h"
#include "pipeline/exportdestinationcontext.h"
#include "platform/async/task.h"

#include <functional>
#include <memory>

namespace lv {

class ExportDestination;
class ExportQueueCoordinating;

// Builds destination contexts and tells whether one is still current: the same
// run (unless the queue is gone), the same selected folder, and a record store
// configured for the same destination. A stale context, or any once detached, is
// CancellationError. Main thread.
class ExportDestinationContextGuard {
public:
    // The configured destination id of the timeline store, or of the collection store.
    using ConfiguredDestinationId = std::function<std::optional<QString>(bool isCollection)>;

    ExportDestinationContextGuard(std::weak_ptr<ExportQueueCoordinating> queue, ExportDestination& destination,
                                  ConfiguredDestinationId configuredDestinationId,
                                  std::shared_ptr<DestinationIOExecuting> io);

    Task<ExportDestinationContext> resolveContext(ExportPlacement placement, qint64 generation) const;
    Task<void> ensureContextIsCurrent(ExportDestinationContext context, ExportPlacement placement) const;
    // Only the run: the task is not cancelled and the queue's generation is the given one.
    Task<void> ensureRunIsCurrent(qint64 generation) const;
    // The same checks without suspending, for bodies that run inside a record store;
    // `isTaskCancelled` is the state of the calling task.
    void checkContext(const ExportDestinationContext& context, const ExportPlacement& placement,
                      bool isTaskCancelled) const;
    void checkRun(qint64 generation, bool isTaskCancelled) const;

    std::shared_ptr<ExportQueueCoordinating> queue() const { return m_queue.lock(); }

    // The owner is gone: every later check is a cancellation, and the destination
    // and stores, which may be gone as well, are no longer read.
    void detach() { m_detached = true; }

private:
    static bool isCollection(const ExportPlacement& placement);

    std::weak_ptr<ExportQueueCoordinating> m_queue;
    ExportDestination& m_destination;
    ConfiguredDestinationId m_configuredDestinationId;
    std::shared_ptr<DestinationIOExecuting> m_io;
    bool m_detached = false;
};

} // namespace lv
