/*
 * Keeps settings in a hash and emits valueChanged on writes that alter a value and removals that
 * find one.
 */
#include "platform/core/inmemoryuserdefaults.h"

namespace lv {

QVariant InMemoryUserDefaults::value(const QString& key) const
{
    return m_values.value(key);
}

void InMemoryUserDefaults::setValue(const QString& key, const QVariant& value)
{
    if (!value.isValid()) {
        removeValue(key);
        return;
    }
    // Compared before the insert, which overwrites the old value. The signal comes after it, so
    // slots read the new one.
    const bool changed = !isSameValue(m_values.value(key), value);
    m_values.insert(key, value);
    if (changed)
        emit valueChanged(key);
}

void InMemoryUserDefaults::removeValue(const QString& key)
{
    if (m_values.remove(key))
        emit valueChanged(key);
}

QStringList InMemoryUserDefaults::keys() const
{
    return m_values.keys();
}

} // namespace lv
