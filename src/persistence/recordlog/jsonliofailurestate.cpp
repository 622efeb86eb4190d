/*
 * Guards the first failure and its reported flag with one mutex, so that queue and main thread can
 * both use them. Clearing resets both, and the next failure is then recorded and reported afresh.
 */
#include "persistence/recordlog/jsonliofailurestate.h"

namespace lv {

std::shared_ptr<const Error> JSONLIOFailureState::failure() const
{
    std::lock_guard lock(m_mutex);
    return m_failure;
}

void JSONLIOFailureState::recordFailure(const Error& error)
{
    std::lock_guard lock(m_mutex);
    if (!m_failure)
        m_failure = error.clone();
}

std::shared_ptr<const Error> JSONLIOFailureState::takeUnreported()
{
    std::lock_guard lock(m_mutex);
    if (!m_failure || m_notified)
        return nullptr;
    m_notified = true;
    return m_failure;
}

void JSONLIOFailureState::clear()
{
    std::lock_guard lock(m_mutex);
    m_failure.reset();
    m_notified = false;
}

} // namespace lv
