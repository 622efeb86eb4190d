/*
 * Guards one generation number with a mutex, so that several threads can read and set it.
 */
#include "persistence/recordstore/recordstoreloadgeneration.h"

namespace lv {

quint64 RecordStoreLoadGeneration::current() const
{
    std::lock_guard lock(m_mutex);
    return m_current;
}

void RecordStoreLoadGeneration::setCurrent(quint64 generation)
{
    std::lock_guard lock(m_mutex);
    m_current = generation;
}

} // namespace lv
