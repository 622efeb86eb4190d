/*
 * Passes blocking closures to a serial queue and resumes the awaiting caller once the queue's task
 * has finished.
 */
#include "persistence/files/destinationio.h"

namespace lv {

DestinationIO::DestinationIO(const QString& label, QualityOfService qualityOfService)
    : m_queue(label, qualityOfService)
{
}

Task<void> DestinationIO::runBlocking(std::function<void()> work)
{
    Task<void> running = m_queue.run(std::move(work));
    co_await std::move(running);
}

} // namespace lv
