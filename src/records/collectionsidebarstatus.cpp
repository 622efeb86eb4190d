/*
 * Holds a row's value and a pending flag, so that several silent stores end in one signal.
 */
#include "records/collectionsidebarstatus.h"

namespace lv {

CollectionSidebarStatus::CollectionSidebarStatus(Value committed, QObject* parent)
    : QObject(parent)
    , m_committed(committed)
{
}

bool CollectionSidebarStatus::storeSilently(const Value& value)
{
    if (value == m_committed)
        return false;
    m_committed = value;
    m_needsPublication = true;
    return true;
}

void CollectionSidebarStatus::publish()
{
    if (!m_needsPublication)
        return;
    // Cleared first, so that a value stored by a slot stays pending.
    m_needsPublication = false;
    emit committedChanged();
}

} // namespace lv
