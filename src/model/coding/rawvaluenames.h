/*
 * Translates between enumerators and their raw texts by using the enumerator's number as the index
 * into one array, so the names must be listed in declaration order.
 */
#pragma once

#include <QLatin1String>
#include <QList>
#include <QString>
#include <QStringView>

#include <array>
#include <cstddef>
#include <optional>

namespace lv {

// Raw values of an enumeration whose cases run from 0 in declaration order.
template <class E, std::size_t N>
class RawValueNames {
public:
    constexpr explicit RawValueNames(std::array<QLatin1String, N> names)
        : m_names(names)
    {
    }

    // An enumerator numbered N or above makes at() throw std::out_of_range.
    QString name(E value) const { return m_names.at(static_cast<std::size_t>(value)); }

    std::optional<E> value(QStringView raw) const
    {
        // The match is exact and case-sensitive; with duplicate names the lowest index wins.
        for (std::size_t i = 0; i < N; ++i) {
            if (raw == m_names[i])
                return static_cast<E>(i);
        }
        return std::nullopt;
    }

    QList<E> allCases() const
    {
        QList<E> cases;
        for (std::size_t i = 0; i < N; ++i)
            cases.append(static_cast<E>(i));
        return cases;
    }

private:
    std::array<QLatin1String, N> m_names;
};

} // namespace lv
