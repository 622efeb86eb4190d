#pragma once

#include "platform/async/task.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace lv {

// Asset counts by count key until the next invalidation. Callers that ask for a
// key at the same time share one computation; a count computed across an
// invalidation is neither stored nor returned. Main thread only; other calls may
// enter while one awaits its computation.
class CollectionCountCache {
public:
    using Compute = std::function<Task<qint64>()>;

    CollectionCountCache();

    // Throws the computation's error, or CancellationError when the cache was
    // invalidated while the count was computed.
    Task<qint64> value(const QString& key, Compute compute);
    // Cancels the running computations and forgets every count.
    void invalidate();

    std::optional<qint64> storedValue(const QString& key) const;

private:
    struct State;
    static Task<qint64> valueIn(std::shared_ptr<State> state, QString key, Compute compute);

    std::shared_ptr<State> m_state;
};

} // namespace lv
