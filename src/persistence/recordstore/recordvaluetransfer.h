#pragma once

#include <QtGlobal>

#include <mutex>
#include <optional>

namespace lv {

// Hands one value from the main thread to a queued work item, which takes it
// out exactly once or discards it.
template <class Value>
class RecordValueTransfer {
public:
    explicit RecordValueTransfer(Value value)
        : m_value(std::move(value))
    {
    }

    Value take()
    {
        std::lock_guard lock(m_mutex);
        if (!m_value)
            qFatal("RecordValueTransfer: value taken twice");
        Value value = std::move(*m_value);
        m_value.reset();
        return value;
    }

    void discard()
    {
        std::lock_guard lock(m_mutex);
        m_value.reset();
    }

private:
    std::mutex m_mutex;
    std::optional<Value> m_value;
};

} // namespace lv
