#include "platform/async/serialqueue.h"
#include "support/asynctest.h"

#include <QApplication>
#include <QThreadPool>

#include <gtest/gtest.h>

namespace {

// A test may leave tasks behind: cancelled by a fixture's destructor with their
// wake-up already posted, or waiting for pool work whose result nobody wants any
// more. Let them end before the next test, so nothing of one test outlives it.
class SettleAfterEachTest : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override
    {
        QThreadPool::globalInstance()->waitForDone();
        lv::test::settle();
    }
};

} // namespace

// Every test binary runs inside a Qt application so that timers, posted
// events and widgets behave as they do in the product.
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new SettleAfterEachTest);
    const int result = RUN_ALL_TESTS();
    // What a test left on a serial queue ends while the application is still there.
    lv::SerialQueue::endAll(std::chrono::seconds(10));
    return result;
}
