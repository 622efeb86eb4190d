#pragma once

#include <QtGlobal>

#include <limits>

namespace lv {

// How many more values a subscriber accepts: a count, or unlimited.
class Demand {
public:
    static constexpr Demand none() { return Demand(0); }
    static constexpr Demand max(quint64 count) { return Demand(count); }
    static constexpr Demand unlimited() { return Demand(kUnlimited); }

    constexpr bool isUnlimited() const { return m_count == kUnlimited; }
    constexpr bool isNone() const { return m_count == 0; }
    constexpr quint64 count() const { return m_count; }

    // Saturates: unlimited stays unlimited, and an overflowing sum becomes unlimited.
    constexpr Demand& operator+=(Demand other)
    {
        if (isUnlimited() || other.isUnlimited() || m_count > kUnlimited - 1 - other.m_count)
            m_count = kUnlimited;
        else
            m_count += other.m_count;
        return *this;
    }
    // Lowers a limited, non-zero demand by one.
    constexpr void consumeOne()
    {
        if (!isUnlimited() && m_count > 0)
            --m_count;
    }

    friend constexpr bool operator==(Demand, Demand) = default;

private:
    static constexpr quint64 kUnlimited = std::numeric_limits<quint64>::max();
    constexpr explicit Demand(quint64 count)
        : m_count(count)
    {
    }
    quint64 m_count;
};

} // namespace lv
