#pragma once

#include "platform/core/error.h"

#include <memory>
#include <mutex>

namespace lv {

// The first write failure of a record file and whether it was reported,
// shared between the file and its queued work.
class JSONLIOFailureState {
public:
    std::shared_ptr<const Error> failure() const;
    // Keeps only the first failure.
    void recordFailure(const Error& error);
    // The recorded failure if it was not reported yet, marking it reported.
    std::shared_ptr<const Error> takeUnreported();
    void clear();

private:
    mutable std::mutex m_mutex;
    std::shared_ptr<const Error> m_failure;
    bool m_notified = false;
};

} // namespace lv
