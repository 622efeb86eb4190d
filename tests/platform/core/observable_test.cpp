/*
 * Checks that an observable passes its current value to a new subscriber and then each value set,
 * until the subscription ends by scope, reset or cancel.
 */
#include "platform/core/observable.h"

#include <gtest/gtest.h>

#include <optional>

namespace lv {
namespace {

TEST(ObservableTest, ReplaysTheCurrentValueThenEverySet)
{
    Observable<int> observable(1);
    QList<int> seen;
    {
        const ObservableSubscription subscription = observable.subscribe([&](int v) { seen.append(v); });
        observable.set(2);
        observable.set(2);
    }
    observable.set(3);
    // The 1 is the replay on subscribing, the repeated 2 shows that equal values are delivered
    // again, and 3 came after the subscription left its scope.
    EXPECT_EQ(seen, (QList<int>{1, 2, 2}));
    EXPECT_EQ(observable.value(), 3);
    EXPECT_EQ(observable.subscriberCount(), 0);
}

TEST(ObservableTest, HandlersMayCancelDuringDelivery)
{
    Observable<int> observable(0);
    QList<int> first;
    QList<int> second;
    // Declared before the first handler, which captures it by reference and destroys it during
    // delivery of 1. The second handler must then miss that same value.
    std::optional<ObservableSubscription> secondSubscription;
    const ObservableSubscription a = observable.subscribe([&](int v) {
        first.append(v);
        if (v == 1)
            secondSubscription.reset();
    });
    secondSubscription = observable.subscribe([&](int v) { second.append(v); });
    observable.set(1);
    observable.set(2);
    EXPECT_EQ(first, (QList<int>{0, 1, 2}));
    EXPECT_EQ(second, (QList<int>{0}));
}

TEST(ObservableTest, SubscriptionOutlivingItsObservableIsHarmless)
{
    ObservableSubscription subscription;
    {
        Observable<QString> observable;
        subscription = observable.subscribe([](const QString&) {});
    }
    // The observable is already gone, so cancelling must not reach into it.
    subscription.cancel();
    EXPECT_FALSE(subscription.isActive());
}

} // namespace
} // namespace lv
