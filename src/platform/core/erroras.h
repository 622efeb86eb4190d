#pragma once

#include <exception>

namespace lv {

// The error a caught exception holds when it is a T, else null (also for an empty
// pointer). The result lives as long as the pointer keeps the exception.
template <class T>
const T* errorAs(const std::exception_ptr& error)
{
    if (!error)
        return nullptr;
    try {
        std::rethrow_exception(error);
    } catch (const T& thrown) {
        return &thrown;
    } catch (...) {
        return nullptr;
    }
}

} // namespace lv
