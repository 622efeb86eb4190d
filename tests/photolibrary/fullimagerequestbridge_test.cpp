/*
 * Checks that an image request reporting through a callback becomes a task that ends with an image
 * or a thrown error. The fixture starts a request on a spawned task and keeps its delivery
 * function; tests then deliver, cancel the bridge or cancel the task, and look at how the task
 * ends and which ids reached the cancel handler. The delivery function is empty until the task has
 * run, so tests settle before using it. The closing table test needs no bridge: it checks how one
 * callback's image and info are sorted into an outcome or into nothing yet.
 */
#include "photolibrary/fullimagerequestbridge.h"
#include "photolibrary/photolibraryerror.h"
#include "platform/async/spawn.h"
#include "support/asynctest.h"

#include <gtest/gtest.h>

#include <thread>

namespace lv {
namespace {

using Outcome = FullImageRequestBridge::Outcome;

QImage picture(int side)
{
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::yellow);
    return image;
}

class FullImageRequestBridgeTest : public ::testing::Test {
protected:
    // The bridge is asked inside the spawned task, so a test can still cancel the handle before
    // start has been called.
    TaskHandle<QImage> request(std::function<FullImageRequestBridge::RequestId(FullImageRequestBridge::Finish)> start)
    {
        return spawn([this, start] { return bridge->request(start); });
    }

    // Starts a request that keeps its delivery function for the test.
    TaskHandle<QImage> pendingRequest()
    {
        return request([this](FullImageRequestBridge::Finish finish) {
            deliver = std::move(finish);
            return 7;
        });
    }

    QList<FullImageRequestBridge::RequestId> cancelled;
    // The cancel handler appends to the list above, so that list is declared first and outlives
    // the fixture's hold on the bridge.
    std::shared_ptr<FullImageRequestBridge> bridge =
        FullImageRequestBridge::make([this](FullImageRequestBridge::RequestId id) { cancelled.append(id); });
    FullImageRequestBridge::Finish deliver;
};

TEST_F(FullImageRequestBridgeTest, TheFirstOutcomeEndsTheRequestFromAnyThread)
{
    const auto image = pendingRequest();
    test::settle();
    // An empty delivery decides nothing and leaves the task waiting, the 3 by 3 picture ends it,
    // and the error after it is ignored. Joining makes sure all three were delivered before the
    // result is read.
    std::thread([this] {
        deliver(std::nullopt);
        deliver(Outcome(picture(3)));
        deliver(Outcome(PhotoLibraryError::assetUnavailable().clone()));
    }).join();
    EXPECT_EQ(test::run(image.value()).size(), QSize(3, 3));
    // The request has already ended, so cancelling now must not pass id 7 to the handler.
    bridge->cancel();
    EXPECT_TRUE(cancelled.isEmpty());
}

TEST_F(FullImageRequestBridgeTest, ADeliveredErrorIsThrown)
{
    const auto image = pendingRequest();
    test::settle();
    deliver(Outcome(PhotoLibraryError::assetUnavailable().clone()));
    EXPECT_THROW(test::run(image.value()), PhotoLibraryError);
}

TEST_F(FullImageRequestBridgeTest, CancellingBeforeTheIdIsKnownCancelsTheRequestOnceItIsRecorded)
{
    // Cancelling inside the start function comes before 9 is returned. There is no id to hand over
    // yet, so the bridge has to remember the cancellation and pass 9 on once it gets it.
    const auto image = request([this](FullImageRequestBridge::Finish) {
        bridge->cancel();
        EXPECT_TRUE(cancelled.isEmpty());
        return 9;
    });
    EXPECT_THROW(test::run(image.value()), CancellationError);
    // A second cancel must not report 9 again.
    bridge->cancel();
    EXPECT_EQ(cancelled, QList<FullImageRequestBridge::RequestId>{9});
}

TEST_F(FullImageRequestBridgeTest, CancellingTheWaitingTaskCancelsTheRequest)
{
    const auto image = pendingRequest();
    // Lets the request start, so that id 7 is recorded and the delivery function is set before the
    // task is cancelled.
    test::settle();
    image.cancel();
    EXPECT_THROW(test::run(image.value()), CancellationError);
    // A picture arriving after the cancellation is dropped, and the handler has still seen 7 just
    // once.
    deliver(Outcome(picture(2)));
    EXPECT_EQ(cancelled, QList<FullImageRequestBridge::RequestId>{7});
}

TEST_F(FullImageRequestBridgeTest, ATaskCancelledBeforeTheRequestStartsNothing)
{
    bool started = false;
    const auto image = request([&](FullImageRequestBridge::Finish) {
        started = true;
        return 1;
    });
    // There is no settle before this, so the task is cancelled before its body has run.
    image.cancel();
    EXPECT_THROW(test::run(image.value()), CancellationError);
    EXPECT_FALSE(started);
    EXPECT_TRUE(cancelled.isEmpty());
}

TEST(FullImageResultTest, ClassifiesEachCallback)
{
    const auto info = [](bool degraded, bool cancelledFlag, bool withError) {
        ImageManager::ResultInfo result;
        result.isDegraded = degraded;
        result.isCancelled = cancelledFlag;
        if (withError)
            result.error = Error("PhotoLibrary", 3169, "download failed").clone();
        return result;
    };
    enum class Expected { none, image, cancellation, libraryError, fallback };
    // The rows also fix which sign wins when several are present. Cancellation beats an error, an
    // error beats both the degraded flag and a delivered image, and the fallback is used when
    // there is neither image nor error.
    const struct {
        const char* name;
        QImage image;
        std::optional<ImageManager::ResultInfo> info;
        Expected expected;
    } cases[] = {
        {"degraded preview", picture(2), info(true, false, false), Expected::none},
        {"final image", picture(4), info(false, false, false), Expected::image},
        {"image without info", picture(4), std::nullopt, Expected::image},
        {"cancelled", QImage(), info(true, true, true), Expected::cancellation},
        {"library error", picture(4), info(true, false, true), Expected::libraryError},
        {"no image and no error", QImage(), info(false, false, false), Expected::fallback},
    };
    const PhotoLibraryError fallback = PhotoLibraryError::assetUnavailable();
    for (const auto& c : cases) {
        const auto outcome = FullImageRequestBridge::fullImageResult(c.image, c.info, fallback);
        Expected got = Expected::none;
        if (outcome && std::holds_alternative<QImage>(*outcome)) {
            got = Expected::image;
        } else if (outcome) {
            // The kind of error is found by type or code. One that fits no branch leaves got at
            // none, which fails the rows that expect an error.
            const auto& error = *std::get<std::shared_ptr<const Error>>(*outcome);
            if (dynamic_cast<const CancellationError*>(&error))
                got = Expected::cancellation;
            else if (error.code() == 3169)
                got = Expected::libraryError;
            else if (const auto* own = dynamic_cast<const PhotoLibraryError*>(&error); own && *own == fallback)
                got = Expected::fallback;
        }
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

} // namespace
} // namespace lv
