/*
 * Posts a closure to the main thread from a worker that outlives the QCoreApplication, and expects
 * the closure to be dropped without running.
 */
#include "platform/async/mainthread.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace lv {
namespace {

// As at quit: a worker finishes after the application object has gone.
TEST(PostAfterApplicationTest, IsDroppedUnrun)
{
    std::atomic<bool> ran = false;
    std::promise<void> applicationGone;
    std::thread worker;
    {
        char name[] = "postafterapplication";
        char* argv[] = {name, nullptr};
        int argc = 1;
        QCoreApplication application(argc, argv);
        worker = std::thread([&ran, gone = applicationGone.get_future()] {
            gone.wait();
            postToMainThread([&ran] { ran = true; });
        });
    }
    // Fulfilled only after the inner scope has destroyed the application, so the worker cannot
    // post any earlier.
    applicationGone.set_value();
    worker.join();
    EXPECT_FALSE(ran);
}

} // namespace
} // namespace lv

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
