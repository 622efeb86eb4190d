#pragma once

#include <QList>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace lv {

class CatalogReader;
class LibraryChangeObserver;

// Polls the catalog about twice a second on its own thread while observers are
// registered, and tells them of every span of new change rows.
class ChangeWatcher {
public:
    explicit ChangeWatcher(std::shared_ptr<const CatalogReader> reader, int intervalMilliseconds = 500);
    ~ChangeWatcher();

    void add(LibraryChangeObserver* observer);
    // Waits for a notification in progress, unless called from within one.
    void remove(LibraryChangeObserver* observer);

private:
    void run();
    void poll();

    std::shared_ptr<const CatalogReader> m_reader;
    const int m_interval;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::recursive_mutex m_delivery;
    QList<LibraryChangeObserver*> m_observers;
    bool m_stopping = false;
    qint64 m_seenSequence = 0;
    qint64 m_dataVersion = -1;
    std::thread m_thread;
};

} // namespace lv
