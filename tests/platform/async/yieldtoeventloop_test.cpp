/*
 * Checks that a task which yields to the event loop goes on only after a closure it posted earlier
 * has run.
 */
#include "platform/async/yieldtoeventloop.h"

#include "platform/async/mainthread.h"
#include "support/asynctest.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace lv {
namespace {

Task<void> yieldBetween(QStringList& trail)
{
    trail.append(QStringLiteral("before"));
    postToMainThread([&trail] { trail.append(QStringLiteral("posted")); });
    // Held in a variable first, so the awaitable must also work when moved into the await.
    auto yield = yieldToEventLoop();
    co_await std::move(yield);
    trail.append(QStringLiteral("after"));
}

TEST(YieldToEventLoopTest, WorkPostedBeforeTheYieldRunsBeforeTheTaskGoesOn)
{
    QStringList trail;
    test::run(yieldBetween(trail));
    EXPECT_EQ(trail, (QStringList{"before", "posted", "after"}));
}

} // namespace
} // namespace lv
