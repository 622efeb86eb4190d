#pragma once

#include <functional>

namespace lv {

struct ResourceRequestOptions {
    // Without it a resource kept in the cloud fails with LibraryError 3164.
    bool networkAccessAllowed = false;
    // Download progress from 0 to 1, on a worker thread.
    std::function<void(double progress)> progressHandler;
};

} // namespace lv
