#pragma once

#include <QtGlobal>

#include <mutex>

namespace lv {

// The store's current load generation, readable from its I/O queue so that a
// superseded load can stop before decoding a large history.
class RecordStoreLoadGeneration {
public:
    quint64 current() const;
    void setCurrent(quint64 generation);

private:
    mutable std::mutex m_mutex;
    quint64 m_current = 0;
};

} // namespace lv
