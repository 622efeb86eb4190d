#pragma once

namespace lv {

// How many undelivered elements a stream keeps, and which ones it drops when full.
class BufferingPolicy {
public:
    enum class Kind { unbounded, bufferingNewest, bufferingOldest };

    static BufferingPolicy unbounded() { return {Kind::unbounded, 0}; }
    // Keeps the newest `limit` elements, dropping the oldest.
    static BufferingPolicy bufferingNewest(int limit) { return {Kind::bufferingNewest, limit}; }
    // Keeps the oldest `limit` elements, dropping new ones.
    static BufferingPolicy bufferingOldest(int limit) { return {Kind::bufferingOldest, limit}; }

    Kind kind() const { return m_kind; }
    int limit() const { return m_limit; }

private:
    BufferingPolicy(Kind kind, int limit)
        : m_kind(kind)
        , m_limit(limit)
    {
    }

    Kind m_kind;
    int m_limit;
};

} // namespace lv
