/*
 * Answers a count from the stored values, from a computation already running for the key, or from
 * a new one, in that order. The coroutine holds the state by shared pointer, so the state outlives
 * the cache object while a caller waits. Whatever was true before a co_await may have changed
 * after it, so the generation and the entry's token are compared again before a count is stored or
 * returned.
 */
#include "photolibrary/collectioncountcache.h"

#include "platform/async/spawn.h"
#include "platform/core/error.h"

#include <QHash>
#include <QUuid>

namespace lv {

namespace {
struct InFlight {
    // Tells this computation from a later one under the same key, which can start after an
    // invalidation while the old one is still unwinding.
    QUuid token;
    TaskHandle<qint64> task;
};
} // namespace

struct CollectionCountCache::State {
    QHash<QString, InFlight> inFlight;
    QHash<QString, qint64> values;
    qint64 generation = 0;
};

CollectionCountCache::CollectionCountCache()
    : m_state(std::make_shared<State>())
{
}

Task<qint64> CollectionCountCache::value(const QString& key, Compute compute)
{
    assertMainThread();
    return valueIn(m_state, key, std::move(compute));
}

Task<qint64> CollectionCountCache::valueIn(std::shared_ptr<State> state, QString key, Compute compute)
{
    if (const auto stored = state->values.constFind(key); stored != state->values.constEnd())
        co_return *stored;
    const qint64 generation = state->generation;
    if (const auto joined = state->inFlight.constFind(key); joined != state->inFlight.constEnd()) {
        // Copied out of the hash, because the entry may be removed while this caller waits.
        const TaskHandle<qint64> task = joined->task;
        const qint64 count = co_await task.value();
        if (state->generation != generation)
            throw CancellationError();
        co_return count;
    }
    const QUuid token = QUuid::createUuid();
    const TaskHandle<qint64> task = spawn([compute = std::move(compute)]() { return compute(); });
    state->inFlight.insert(key, {token, task});
    const auto ownsEntry = [&] {
        const auto entry = state->inFlight.constFind(key);
        return entry != state->inFlight.constEnd() && entry->token == token;
    };
    qint64 count = 0;
    try {
        count = co_await task.value();
    } catch (...) {
        // A failure leaves nothing behind, so the next request for the key computes again.
        if (ownsEntry())
            state->inFlight.remove(key);
        throw;
    }
    // A count begun in generation 4 is dropped if an invalidation has made it 5 meanwhile.
    const bool current = state->generation == generation;
    if (ownsEntry()) {
        state->inFlight.remove(key);
        if (current)
            state->values.insert(key, count);
    }
    if (!current)
        throw CancellationError();
    co_return count;
}

void CollectionCountCache::invalidate()
{
    assertMainThread();
    ++m_state->generation;
    // The map is emptied before the first cancel, so the cancelled computations no longer own an
    // entry.
    for (const InFlight& entry : std::exchange(m_state->inFlight, {}))
        entry.task.cancel();
    m_state->values.clear();
}

std::optional<qint64> CollectionCountCache::storedValue(const QString& key) const
{
    const auto stored = m_state->values.constFind(key);
    return stored == m_state->values.constEnd() ? std::nullopt : std::optional<qint64>(*stored);
}

} // namespace lv
