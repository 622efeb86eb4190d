#include "privatemountnamespace.h"

#include <sched.h>
#include <sys/mount.h>

namespace lv::test {

bool hasPrivateMountNamespace()
{
    static const bool entered =
        ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    return entered;
}

namespace {
// A namespace entered later would hold only the thread that entered it.
const bool kEnteredBeforeMain = hasPrivateMountNamespace();
} // namespace

} // namespace lv::test
