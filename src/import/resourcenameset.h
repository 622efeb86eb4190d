#pragma once

#include <QString>
#include <QStringList>

#include <algorithm>
#include <initializer_list>

namespace lv {

// The few lower-cased names or stems of an asset's resources, sorted and
// unique. An import holds four per library asset; as hash sets they took over
// a kilobyte each, most of an import's memory.
class ResourceNameSet {
public:
    ResourceNameSet() = default;
    ResourceNameSet(std::initializer_list<QString> names)
    {
        for (const QString& name : names)
            insert(name);
    }

    void insert(const QString& name)
    {
        const auto at = std::lower_bound(m_names.begin(), m_names.end(), name);
        if (at == m_names.end() || *at != name)
            m_names.insert(at, name);
    }
    void clear() { m_names.clear(); }
    QStringList::const_iterator begin() const { return m_names.cbegin(); }
    QStringList::const_iterator end() const { return m_names.cend(); }

    friend bool operator==(const ResourceNameSet&, const ResourceNameSet&) = default;

private:
    QStringList m_names;
};

} // namespace lv
