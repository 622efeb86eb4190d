/*
 * Sets up exiv2 in the initialiser of a function-local static, so the first caller runs it while
 * callers on other threads wait.
 */
#include "platform/media/exiv2runtime.h"

#include <exiv2/exiv2.hpp>

#include <mutex>

namespace lv {

namespace {

void lockXmp(void* data, bool lock)
{
    auto* mutex = static_cast<std::recursive_mutex*>(data);
    if (lock)
        mutex->lock();
    else
        mutex->unlock();
}

} // namespace

void Exiv2Runtime::ensureInitialized()
{
    // Static because exiv2 keeps its address for later locking.
    static std::recursive_mutex xmpMutex;
    [[maybe_unused]] static const bool initialized = [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::enableBMFF(true);
        return Exiv2::XmpParser::initialize(lockXmp, &xmpMutex);
    }();
}

} // namespace lv
