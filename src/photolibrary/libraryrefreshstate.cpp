/*
 * Decides, after a library change, when the collection tree and year counts are loaded again and
 * which observed queries must reload. A change raises the generation at once, makes both loads
 * stale and merges its change map into a pending one; when the debounce timer fires, the queries
 * that map may touch get a new revision. Both loads run through one template, whose Kind supplies
 * the slot, the service call, the store and the signal. A result is kept only while the generation
 * it was requested under still holds.
 */
#include "photolibrary/libraryrefreshstate.h"

#include "persistence/autoexport/autosynccancellable.h"
#include "persistence/autoexport/autosyncclock.h"
#include "photolibrary/photolibraryservice.h"
#include "platform/async/cancellation.h"
#include "platform/async/mainthread.h"
#include "platform/async/spawn.h"
#include "platform/core/error.h"
#include "platform/core/errorsignature.h"

#include <algorithm>

namespace lv {

namespace {

// Whether a change map leaves the query certainly untouched.
bool certainlyUnchanged(const std::optional<QueryChanges>& changes, const PhotoLibraryQuery& query)
{
    // Only an explicit false counts: {Q: false} leaves Q untouched, while {Q: true}, a map without
    // Q and an empty map do not.
    return changes && !changes->isEmpty() && changes->value(query, true) == false;
}

} // namespace

struct LibraryRefreshState::TreeLoad {
    using Loaded = QList<PhotoCollectionDescriptor>;
    static constexpr auto kFailure = "Loading collections failed: %{private,mask.hash}s [%{public}s]";
    static Load<Loaded>& slot(LibraryRefreshState& state) { return state.m_treeLoad; }
    static Task<Loaded> start(PhotoLibraryService& service) { return service.loadCollectionTree(); }
    static void store(LibraryRefreshState& state, Loaded loaded) { state.setTree(std::move(loaded)); }
    static void failedChanged(LibraryRefreshState& state) { emit state.treeLoadFailedChanged(); }
};

struct LibraryRefreshState::YearsLoad {
    using Loaded = QList<PhotoLibraryYearCount>;
    static constexpr auto kFailure = "Loading years failed: %{private,mask.hash}s [%{public}s]";
    static Load<Loaded>& slot(LibraryRefreshState& state) { return state.m_yearsLoad; }
    static Task<Loaded> start(PhotoLibraryService& service) { return service.loadYearCounts(); }
    static void store(LibraryRefreshState& state, Loaded loaded) { state.setYears(std::move(loaded)); }
    static void failedChanged(LibraryRefreshState& state) { emit state.yearsLoadFailedChanged(); }
};

LibraryRefreshState::LibraryRefreshState(PhotoLibraryService& service, std::shared_ptr<AutoSyncClock> clock,
                                         QObject* parent)
    : QObject(parent)
    , m_service(service)
    , m_clock(std::move(clock))
{
}

LibraryRefreshState::~LibraryRefreshState()
{
    if (m_scheduled)
        m_scheduled->cancel();
}

qint64 LibraryRefreshState::revision(const PhotoLibraryQuery& query) const
{
    return m_queryRevisions.value(query, 0);
}

// Moves with the generation as soon as a change is noted, ahead of the debounced revision.
qint64 LibraryRefreshState::sourceRevision(const PhotoLibraryQuery& query) const
{
    return m_querySourceRevisions.value(query, m_generation);
}

void LibraryRefreshState::markLoaded(const PhotoLibraryQuery& query)
{
    assertMainThread();
    // A second mark must not reset the entries, or revisions already raised would fall back to 0.
    if (m_queryRevisions.contains(query))
        return;
    m_queryRevisions.insert(query, 0);
    m_querySourceRevisions.insert(query, m_generation);
}

void LibraryRefreshState::forgetQuery(const PhotoLibraryQuery& query)
{
    m_queryRevisions.remove(query);
    m_querySourceRevisions.remove(query);
}

Task<void> LibraryRefreshState::loadTree()
{
    return load<TreeLoad>(QPointer(this));
}

Task<void> LibraryRefreshState::loadYears()
{
    return load<YearsLoad>(QPointer(this));
}

// Callers join the task held in the slot. After a success the first one to resume stores the
// value, and the others find the generation already set and leave. The object may go during any
// wait, so `self` is tested after each one.
template <class Kind>
Task<void> LibraryRefreshState::load(QPointer<LibraryRefreshState> self)
{
    using Loaded = typename Kind::Loaded;
    const bool cancelledBefore = co_await isCancelled();
    if (!self || cancelledBefore)
        co_return;
    // Taken before the wait: if a load asked for at generation 4 ends after a change has moved it
    // to 5, its result is dropped.
    const qint64 generation = self->m_generation;
    if (Kind::slot(*self).generation == generation)
        co_return;
    if (!Kind::slot(*self).task.isValid()) {
        Kind::slot(*self).task = spawn([self]() -> Task<Loaded> {
            if (!self)
                throw CancellationError();
            co_return co_await Kind::start(self->m_service);
        });
    }
    // A copy, since a library change may empty the slot or a newer load fill it during the wait.
    const TaskHandle<Loaded> task = Kind::slot(*self).task;
    std::optional<Loaded> loaded;
    std::exception_ptr failure;
    try {
        loaded = co_await task.value();
    } catch (...) {
        // Kept for later because co_await is not allowed inside a catch handler.
        failure = std::current_exception();
    }
    const bool cancelled = co_await isCancelled();
    if (!self)
        co_return;
    Load<Loaded>& slot = Kind::slot(*self);
    // Only a waiter whose own task is still in the slot clears it, which lets the next call start
    // a new load and leaves a newer task alone.
    const bool firstToSeeFailure = failure && slot.task == task;
    if (firstToSeeFailure)
        slot.task = {};
    if (self->m_generation != generation || cancelled || slot.generation == generation)
        co_return;
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const CancellationError&) {
        } catch (const std::exception& error) {
            // One failed load shared by several waiters is logged by the first; if that one was
            // cancelled, a later waiter logs it as long as `failed` is not yet set.
            if (firstToSeeFailure || !slot.failed)
                self->m_logger.error(Kind::kFailure, describeError(error), errorSignature(error));
            if (!std::exchange(slot.failed, true))
                Kind::failedChanged(*self);
        }
        co_return;
    }
    if (slot.task == task)
        slot.task = {};
    // Recorded before any signal goes out, so a handler that asks for the same load again finds it
    // done.
    slot.generation = generation;
    if (std::exchange(slot.failed, false))
        Kind::failedChanged(*self);
    Kind::store(*self, std::move(*loaded));
}

// An absent tree differs from an empty one, so even an empty first result is announced; years
// start as an empty list, and an empty first result there stays silent.
void LibraryRefreshState::setTree(QList<PhotoCollectionDescriptor> tree)
{
    // Element by element: QList's own comparison does not accept the recursive node type.
    if (m_tree && std::ranges::equal(*m_tree, tree))
        return;
    m_tree = std::move(tree);
    emit treeChanged();
}

void LibraryRefreshState::setYears(QList<PhotoLibraryYearCount> years)
{
    if (m_years == years)
        return;
    m_years = std::move(years);
    emit yearsChanged();
}

void LibraryRefreshState::noteLibraryChange(const std::optional<QueryChanges>& queryChanges)
{
    assertMainThread();
    ++m_generation;
    for (auto it = m_querySourceRevisions.begin(); it != m_querySourceRevisions.end(); ++it) {
        if (!certainlyUnchanged(queryChanges, it.key()))
            it.value() = m_generation;
    }
    m_treeLoad.restart();
    m_yearsLoad.restart();
    // The flag tells "nothing pending" from "pending without a map", which m_pendingChanges alone
    // cannot.
    if (!m_hasPending) {
        m_pendingChanges = queryChanges;
    } else if (m_pendingChanges && queryChanges) {
        // Only queries named by both maps survive, since a missing one may have changed. {A:
        // false, B: false} merged with {A: true} gives {A: true}, and B then counts as possibly
        // changed.
        QueryChanges merged;
        for (auto it = queryChanges->cbegin(); it != queryChanges->cend(); ++it) {
            if (const auto pending = m_pendingChanges->constFind(it.key()); pending != m_pendingChanges->cend())
                merged.insert(it.key(), *pending || it.value());
        }
        m_pendingChanges = std::move(merged);
    } else {
        m_pendingChanges.reset();
    }
    m_hasPending = true;
    // Each change restarts the delay: changes at 0.0 s and 0.3 s are applied together at 0.8 s.
    if (m_scheduled)
        m_scheduled->cancel();
    m_scheduled = m_clock->schedule(kDebounceDelay, [self = QPointer(this)] {
        if (self)
            self->applyPendingChanges();
    });
}

void LibraryRefreshState::applyPendingChanges()
{
    assertMainThread();
    // This can also be called directly, before the delay has passed; the timer is then dropped so
    // it does not fire later for nothing.
    if (m_scheduled)
        std::exchange(m_scheduled, nullptr)->cancel();
    if (!std::exchange(m_hasPending, false))
        return;
    // With m_revision at 6, each query that may have changed gets 7 and the others keep their
    // number, so a view reloads only when its own number moves.
    const qint64 next = m_revision + 1;
    for (auto it = m_queryRevisions.begin(); it != m_queryRevisions.end(); ++it) {
        if (!certainlyUnchanged(m_pendingChanges, it.key()))
            it.value() = next;
    }
    // Cleared before the signal, so a change noted by a handler begins a burst of its own.
    m_pendingChanges.reset();
    m_revision = next;
    emit revisionChanged();
}

} // namespace lv
