#include "support/asynctest.h"

#include <QCoreApplication>
#include <QEventLoop>

namespace lv::test {

namespace detail {
void spinUntil(const std::function<bool()>& done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}
} // namespace detail

void settle()
{
    do
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    while (lv::detail::pendingMainThreadPosts() > 0);
}

} // namespace lv::test
