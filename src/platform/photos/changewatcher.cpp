/*
 * Runs a polling thread that compares the catalog's data version, reads the change rows after the
 * last seen sequence and hands them to the observers as one change. `m_delivery` is held for a
 * whole poll including the callbacks, while `m_mutex` guards the fields for short moments. Where
 * both are needed, `m_delivery` is taken first. The thread starts with the first observer and then
 * runs until destruction, idling while there are none.
 */
#include "platform/photos/changewatcher.h"

#include "platform/photos/catalogreader.h"
#include "platform/photos/librarychange.h"
#include "platform/photos/librarychangeobserver.h"

#include "platform/core/logger.h"

namespace lv {

ChangeWatcher::ChangeWatcher(std::shared_ptr<const CatalogReader> reader, int intervalMilliseconds)
    : m_reader(std::move(reader))
    , m_interval(intervalMilliseconds)
{
}

// Must not run on the polling thread, which would then join itself.
ChangeWatcher::~ChangeWatcher()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void ChangeWatcher::add(LibraryChangeObserver* observer)
{
    // Waits for a poll in progress. The mutex is recursive, so an observer may call this from
    // within its own notification.
    std::lock_guard delivery(m_delivery);
    std::lock_guard lock(m_mutex);
    if (m_observers.contains(observer))
        return;
    if (m_observers.isEmpty()) {
        // Changes count from the moment the first observer arrived.
        m_seenSequence = m_reader->lastSequence();
        // Makes the next poll look for rows even if the catalog's version equals the one seen
        // before the list became empty.
        m_dataVersion = -1;
    }
    m_observers.append(observer);
    if (!m_thread.joinable())
        m_thread = std::thread([this] { run(); });
}

void ChangeWatcher::remove(LibraryChangeObserver* observer)
{
    std::lock_guard delivery(m_delivery);
    std::lock_guard lock(m_mutex);
    m_observers.removeAll(observer);
}

void ChangeWatcher::run()
{
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        m_wake.wait_for(lock, std::chrono::milliseconds(m_interval));
        if (m_stopping || m_observers.isEmpty())
            continue;
        // poll() locks `m_mutex` itself, after `m_delivery`; keeping it here would deadlock.
        lock.unlock();
        try {
            poll();
        } catch (const std::exception& error) {
            static const Logger logger(QStringLiteral("PhotoLibraryWatcher"));
            logger.error("Polling the catalog failed: %{public}s", error.what());
        }
        lock.lock();
    }
}

void ChangeWatcher::poll()
{
    std::lock_guard delivery(m_delivery);
    const qint64 version = m_reader->dataVersion();
    qint64 seen = 0;
    QList<LibraryChangeObserver*> observers;
    {
        std::lock_guard lock(m_mutex);
        if (version == m_dataVersion || m_observers.isEmpty())
            return;
        m_dataVersion = version;
        seen = m_seenSequence;
        observers = m_observers;
    }
    const QList<CatalogReader::ChangeRow> rows = m_reader->changesAfter(seen);
    if (rows.isEmpty())
        return;
    {
        std::lock_guard lock(m_mutex);
        // If 10 was seen and rows 11 to 14 arrive, this becomes 14, while the change below is
        // still built from 10.
        m_seenSequence = rows.last().sequence;
    }
    const LibraryChange change = LibraryChange::fromRows(rows, seen, m_reader);
    for (LibraryChangeObserver* observer : observers) {
        // An earlier observer's callback may have removed this one since the list was copied, so
        // membership is checked again just before the call.
        std::unique_lock lock(m_mutex);
        if (!m_observers.contains(observer))
            continue;
        lock.unlock();
        observer->photoLibraryDidChange(change);
    }
}

} // namespace lv
