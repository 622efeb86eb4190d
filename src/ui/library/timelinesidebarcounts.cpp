/*
 * Fills a map of month counts by running cached count requests in task groups and storing results
 * as they arrive. refresh() walks the years in order, refreshYear() starts twelve months together,
 * and loadMonthCounts() runs a month's total and edited counts side by side. Each run carries the
 * generation it started with; after a suspension it goes on only if the object still lives, the
 * task is not cancelled and the generation is unchanged. Changes are announced from store(),
 * invalidate() and setLastError().
 */
#include "ui/library/timelinesidebarcounts.h"

#include "photolibrary/photolibraryservice.h"
#include "platform/async/cancellation.h"
#include "platform/async/mainthread.h"
#include "platform/async/taskgroup.h"

#include <QPointer>

namespace lv {

namespace {

constexpr int kMonths = 12;

// Turns failure and cancellation into plain values, so that one failed count does not throw
// through the group and its sibling's result can still be used.
Task<TimelineSidebarCounts::Count> countOf(Task<qint64> counting, bool isTotal)
{
    TimelineSidebarCounts::Count count{isTotal};
    try {
        count.value = co_await std::move(counting);
    } catch (const CancellationError&) {
        count.cancelled = true;
    } catch (...) {
        count.error = std::current_exception();
    }
    co_return count;
}

} // namespace

TimelineSidebarCounts::TimelineSidebarCounts(PhotoLibraryService& service, QObject* parent)
    : QObject(parent)
    , m_service(service)
{
}

TimelineSidebarCounts::~TimelineSidebarCounts() = default;

QString TimelineSidebarCounts::key(int year, int month)
{
    return QString::number(year) + u'-' + QString::number(month);
}

QList<int> TimelineSidebarCounts::prioritizedYears(const QList<int>& years, std::optional<int> first)
{
    // With 2024, 2023, 2022 and 2022 first, the result is 2022, 2024, 2023. A year that is not
    // listed changes nothing and is not added.
    if (!first || !years.contains(*first))
        return years;
    QList<int> ordered{*first};
    for (int year : years) {
        if (year != *first)
            ordered << year;
    }
    return ordered;
}

std::optional<TimelineSidebarCounts::MonthCounts> TimelineSidebarCounts::counts(int year, int month) const
{
    const auto found = m_counts.constFind(key(year, month));
    return found == m_counts.cend() ? std::nullopt : std::optional<MonthCounts>(*found);
}

QList<int> TimelineSidebarCounts::monthsWithAssets(int year) const
{
    QList<int> months;
    for (int month = 1; month <= kMonths; ++month) {
        const std::optional<MonthCounts> stored = counts(year, month);
        // The total alone decides, so a month appears here before its edited count is known.
        if (stored && stored->total >= 1)
            months << month;
    }
    return months;
}

bool TimelineSidebarCounts::isCurrent(bool cancelled, quint64 generation) const
{
    return !cancelled && m_generation == generation;
}

Task<void> TimelineSidebarCounts::refresh(QList<int> years, std::optional<int> prioritizing)
{
    assertMainThread();
    // Asked before the generation moves on, so a refresh that is already cancelled does not
    // supersede a running one.
    const bool cancelled = co_await isCancelled();
    if (cancelled)
        co_return;
    // The object may be destroyed while this coroutine is suspended, so it is reached through this
    // pointer after each wait.
    QPointer<TimelineSidebarCounts> self = this;
    const quint64 generation = ++m_generation;
    setLastError(nullptr);
    for (int year : prioritizedYears(years, prioritizing)) {
        // Awaited ahead of the check, so that no suspension lies between testing self and using
        // it.
        const bool stopped = co_await isCancelled();
        if (!self || !self->isCurrent(stopped, generation))
            co_return;
        Task<void> counting = self->refreshYear(year, generation);
        // Waiting here finishes the prioritized year before the next one starts.
        co_await std::move(counting);
    }
}

Task<void> TimelineSidebarCounts::refreshYear(int year, quint64 generation)
{
    auto countMonths = [self = QPointer<TimelineSidebarCounts>(this), year,
                        generation](TaskGroup<bool>& group) -> Task<bool> {
        for (int month = 1; month <= kMonths; ++month)
            group.add(loadMonthCounts(self, year, month, generation));
        Task<void> all = group.waitForAll();
        co_await std::move(all);
        co_return true;
    };
    Task<bool> counting = withTaskGroup<bool>(std::move(countMonths));
    co_await std::move(counting);
}

Task<bool> TimelineSidebarCounts::loadMonthCounts(QPointer<TimelineSidebarCounts> self, int year, int month,
                                                  quint64 generation)
{
    const bool cancelledAtStart = co_await isCancelled();
    if (!self || !self->isCurrent(cancelledAtStart, generation))
        co_return false;
    const PhotoFetchScope scope = PhotoFetchScope::timeline(year, month);
    const QString monthKey = key(year, month);
    PhotoLibraryService& service = self->m_service;
    auto both = [&service, scope, self, monthKey, generation](TaskGroup<Count>& group) -> Task<bool> {
        group.add(countOf(service.cachedAssetCount(scope), true));
        group.add(countOf(service.cachedAdjustedAssetCount(scope), false));
        std::optional<Count> total;
        std::optional<Count> adjusted;
        // The two counts arrive in either order, which is why each one carries isTotal.
        while (std::optional<Count> done = co_await group.next()) {
            const bool cancelled = co_await isCancelled();
            if (!self || !self->isCurrent(cancelled, generation) || done->cancelled) {
                // A superseded or cancelled month drops its other count as well; a total applied
                // earlier stays stored.
                group.cancelAll();
                co_return false;
            }
            if (done->isTotal) {
                total = std::move(done);
                self->applyTotal(monthKey, *total);
            } else {
                adjusted = std::move(done);
            }
            if (total && adjusted) {
                // Reached once both counts have finished, failed ones included.
                self->applyAdjusted(monthKey, *total, *adjusted);
                co_return true;
            }
        }
        co_return false;
    };
    Task<bool> counting = withTaskGroup<Count>(std::move(both));
    co_return co_await std::move(counting);
}

// A month already stored keeps its old pair until both new counts are in. With 40 and 3 stored, a
// new total of 42 waits for applyAdjusted(), so the edited count does not vanish in between.
void TimelineSidebarCounts::applyTotal(const QString& monthKey, const Count& total)
{
    if (total.error)
        setLastError(total.error);
    // A month seen for the first time shows its total before its edited count.
    else if (!m_counts.contains(monthKey))
        store(monthKey, {*total.value, std::nullopt});
}

void TimelineSidebarCounts::applyAdjusted(const QString& monthKey, const Count& total, const Count& adjusted)
{
    if (adjusted.error)
        setLastError(adjusted.error);
    if (total.value) {
        // A failed edited count has no value, so the new total is stored with the edited count
        // unknown.
        store(monthKey, {*total.value, adjusted.value});
        return;
    }
    // The total failed: a stored month keeps its total and loses its edited count.
    const auto stored = m_counts.constFind(monthKey);
    // A month not stored before stays absent, as there is no total to show.
    if (stored != m_counts.cend())
        store(monthKey, {stored->total, std::nullopt});
}

void TimelineSidebarCounts::invalidate()
{
    assertMainThread();
    // Makes a running refresh fail its next isCurrent() check, so late results cannot refill the
    // cleared map.
    ++m_generation;
    if (!m_counts.isEmpty()) {
        m_counts.clear();
        emit countsChanged();
    }
    setLastError(nullptr);
}

void TimelineSidebarCounts::store(const QString& monthKey, const MonthCounts& counts)
{
    const auto found = m_counts.constFind(monthKey);
    // Equal counts emit nothing, so refreshing an unchanged library stays silent.
    if (found != m_counts.cend() && *found == counts)
        return;
    m_counts.insert(monthKey, counts);
    emit countsChanged();
}

void TimelineSidebarCounts::setLastError(std::exception_ptr error)
{
    // Only clearing an already empty error is silent; a new failure is announced even when it
    // follows another.
    if (!error && !m_lastError)
        return;
    m_lastError = std::move(error);
    emit lastErrorChanged();
}

} // namespace lv
