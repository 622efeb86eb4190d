/*
 * A UserDefaults whose values live in a hash and vanish with the object.
 */
#pragma once

#include "platform/core/userdefaults.h"

#include <QHash>

namespace lv {

class InMemoryUserDefaults : public UserDefaults {
    Q_OBJECT
public:
    using UserDefaults::UserDefaults;

    QVariant value(const QString& key) const override;
    void setValue(const QString& key, const QVariant& value) override;
    void removeValue(const QString& key) override;
    QStringList keys() const override;

private:
    // An absent key reads as an invalid QVariant; keys() follows the hash's unspecified order.
    QHash<QString, QVariant> m_values;
};

} // namespace lv
