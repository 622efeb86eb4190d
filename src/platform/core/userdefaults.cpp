/*
 * Typed readers on top of the virtual value(), plus the equality test that decides whether a write
 * is a change. An invalid QVariant stands for a missing key throughout.
 */
#include "platform/core/userdefaults.h"

namespace lv {

bool UserDefaults::contains(const QString& key) const
{
    return value(key).isValid();
}

bool UserDefaults::boolValue(const QString& key, bool fallback) const
{
    const QVariant stored = value(key);
    return stored.isValid() ? stored.toBool() : fallback;
}

QString UserDefaults::stringValue(const QString& key, const QString& fallback) const
{
    const QVariant stored = value(key);
    return stored.isValid() ? stored.toString() : fallback;
}

qint64 UserDefaults::integerValue(const QString& key, qint64 fallback) const
{
    bool ok = false;
    // Unlike the other readers, this one also falls back when a stored value does not convert:
    // "12" gives 12, "abc" gives the fallback.
    const qint64 stored = value(key).toLongLong(&ok);
    return ok ? stored : fallback;
}

QByteArray UserDefaults::dataValue(const QString& key, const QByteArray& fallback) const
{
    const QVariant stored = value(key);
    return stored.isValid() ? stored.toByteArray() : fallback;
}

bool UserDefaults::isSameValue(const QVariant& previous, const QVariant& next)
{
    if (previous.isValid() != next.isValid())
        return false;
    if (previous == next)
        return true;
    // The INI file reads booleans and numbers back as text: true and "true" are one value.
    const bool comparableAsText = previous.canConvert<QString>() && next.canConvert<QString>()
        && (previous.typeId() == QMetaType::QString || next.typeId() == QMetaType::QString);
    // At least one side must already be text, so 5 and "5" match here, while two values of other
    // types are left to the comparison above.
    return comparableAsText && previous.toString() == next.toString();
}

} // namespace lv
