/*
 * Polls the free room at the destination while failed exports wait for space, and releases them
 * once enough has been freed. followRoomWait starts or stops the poll; a measurement runs as a
 * coroutine, returns through roomMeasured, and that arms the timer for the next one. The counter
 * m_roomPoll ties a reading to the poll that asked for it, so stopping the poll makes a late
 * answer harmless.
 */
#include "autoexport/autosyncmanager.h"

#include "persistence/autoexport/autosyncclock.h"
#include "platform/async/spawn.h"

#include <algorithm>

namespace lv {

bool AutoSyncManager::waitsForRoom() const
{
    // Only entries without a due time count; an entry that has one does not keep the poll alive.
    const QList<AutoSyncRetryState::Item>& items = m_currentRetryState.items();
    return std::any_of(items.cbegin(), items.cend(), [](const AutoSyncRetryState::Item& item) {
        return item.entry.category == AutoSyncFailureCategory::destinationNoSpace && !item.entry.nextEligibleAt;
    });
}

void AutoSyncManager::followRoomWait()
{
    if (!m_isAttached || m_isHeld || !m_environment->destinationAvailableCapacity || !currentDestinationId()
        || !waitsForRoom()) {
        stopRoomPoll();
        return;
    }
    // A pending timer or a reading under way already carries the poll on, so repeated calls never
    // start a second chain.
    if (!m_roomPollToken && !m_roomMeasuring)
        measureRoom();
}

void AutoSyncManager::stopRoomPoll()
{
    // Raising the counter disowns a reading still in flight: roomMeasured drops a result whose
    // number no longer matches.
    ++m_roomPoll;
    m_roomMeasuring = false;
    m_leastRoom.reset();
    if (m_roomPollToken)
        std::exchange(m_roomPollToken, nullptr)->cancel();
}

void AutoSyncManager::measureRoom()
{
    // The timer that led here is spent; from now until the result arrives, m_roomMeasuring marks
    // the poll as active.
    m_roomPollToken.reset();
    m_roomMeasuring = true;
    // Asked now, while the destination is known; read off the main thread.
    Task<std::optional<qint64>> reading = m_environment->destinationAvailableCapacity();
    spawn([self = QPointer<AutoSyncManager>(this), poll = m_roomPoll, reading = std::move(reading)]() mutable {
        return awaitRoom(self, poll, std::move(reading));
    });
}

// The parameters are taken by value so that they live in the coroutine's frame, and the QPointer
// turns null if the manager is destroyed during the wait.
Task<void> AutoSyncManager::awaitRoom(QPointer<AutoSyncManager> manager, quint64 poll,
                                      Task<std::optional<qint64>> reading)
{
    std::optional<qint64> room;
    try {
        room = co_await std::move(reading);
    } catch (const std::exception&) {
        // Unread this time; the next poll reads again.
    }
    if (manager)
        manager->roomMeasured(poll, room);
}

void AutoSyncManager::roomMeasured(quint64 poll, const std::optional<qint64>& room)
{
    if (poll != m_roomPoll)
        return;
    m_roomMeasuring = false;
    // Also while a run is under way: it leaves the waiting versions alone.
    if (room && m_leastRoom && *room >= *m_leastRoom + kRoomFreedBytes) {
        // The release may end this poll, hence the second check of its number before a timer is
        // armed.
        releaseDestinationWaits({AutoSyncFailureCategory::destinationNoSpace});
        if (poll != m_roomPoll)
            return;
    }
    // The lowest reading is the baseline, so space freed in small steps adds up across polls. A
    // failed reading leaves it as it is and still arms the next timer.
    if (room && (!m_leastRoom || *room < *m_leastRoom))
        m_leastRoom = room;
    m_roomPollToken = scheduleTimer(m_environment->clock->now().addingSeconds(kRoomPollSeconds),
                                    [](AutoSyncManager& manager) { manager.measureRoom(); });
}

} // namespace lv
