/*
 * Exercises a value holder whose publisher streams to subscribers according to the demand they
 * state. A new subscription has the current value waiting, each set puts a newer one in its place
 * or delivers it, and a value goes out only while demand remains. Demand comes from the initial
 * amount, from the answer the handler returns for each value, and from later requests. The other
 * tests cover the return value of set, the ways a subscription ends, and how long the value lives.
 */
#include "platform/core/observablevaluebridge.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <thread>

namespace lv {
namespace {

TEST(ObservableValueBridgeTest, DeliversByDemandWithABufferOfOne)
{
    // In the case of a later request, the initial demand of one is spent on 1. The writes 2, 3 and
    // 4 then replace each other in the single waiting slot, so the request yields only 4. In the
    // last case the demand reaches two, but just one value exists to be delivered.
    const struct {
        const char* name;
        Demand initial;
        Demand perValue; // additional demand answered for each value received
        QList<int> writes;
        QList<Demand> requestsAfterwards;
        QList<int> expected;
    } cases[] = {
        {"unlimited gets the current value and every write", Demand::unlimited(), Demand::none(), {2, 2, 3}, {},
         {1, 2, 2, 3}},
        {"one gets the current value only", Demand::max(1), Demand::none(), {2, 3, 4}, {}, {1}},
        {"a later request gets the newest write", Demand::max(1), Demand::none(), {2, 3, 4}, {Demand::max(1)}, {1, 4}},
        {"none gets nothing until it asks", Demand::none(), Demand::none(), {2, 3}, {}, {}},
        {"a write replaces the waiting value", Demand::none(), Demand::none(), {2, 3}, {Demand::max(5)}, {3}},
        {"answered demand keeps the stream going", Demand::max(1), Demand::max(1), {2, 3}, {}, {1, 2, 3}},
        {"demand adds up", Demand::none(), Demand::none(), {}, {Demand::max(1), Demand::max(1)}, {1}},
    };
    for (const auto& c : cases) {
        ObservableValueBridge<int> bridge(1);
        QList<int> received;
        const Demand perValue = c.perValue;
        // The handle has to be kept in a variable, because dropping it ends the subscription.
        BridgeCancellable<int> subscription = bridge.publisher().subscribe(
            [&received, perValue](int value) {
                received.append(value);
                return perValue;
            },
            c.initial);
        for (const int value : c.writes)
            bridge.set(value);
        // Requests come after all the writes, so they can release only what is still waiting.
        for (const Demand demand : c.requestsAfterwards)
            subscription.request(demand);
        EXPECT_EQ(received, c.expected) << c.name;
    }
}

TEST(ObservableValueBridgeTest, SetReportsChangesButAlwaysStreams)
{
    ObservableValueBridge<QString> bridge(QStringLiteral("a"));
    QList<QPair<QString, QString>> received; // value received, bridge value at that moment
    const BridgeCancellable<QString> subscription
        = bridge.publisher().sink([&](const QString& value) { received.append({value, bridge.value()}); });
    EXPECT_FALSE(bridge.set(QStringLiteral("a")));
    EXPECT_TRUE(bridge.set(QStringLiteral("b")));
    EXPECT_EQ(bridge.value(), "b");
    // The first pair is the value delivered on subscribing. Setting an equal value returns false
    // but is still streamed. The last pair shows that subscribers run before the stored value
    // changes: "b" arrives while value() still gives "a".
    const QList<QPair<QString, QString>> expected{{"a", "a"}, {"a", "a"}, {"b", "a"}};
    EXPECT_EQ(received, expected);

    ObservableValueBridge<int> lonely(0);
    EXPECT_TRUE(lonely.set(5));
    EXPECT_EQ(lonely.value(), 5);
}

TEST(ObservableValueBridgeTest, CancelFromAnotherThreadStopsDeliveryAtOnce)
{
    ObservableValueBridge<int> bridge(0);
    QList<int> received;
    BridgeCancellable<int> subscription = bridge.publisher().sink([&](int value) { received.append(value); });
    // Joining at once guarantees that the cancel has finished before the next set.
    std::thread([&] { subscription.cancel(); }).join();
    bridge.set(1);
    // Cancelling from another thread stops delivery immediately, but the entry is removed only
    // when this thread processes its events. The count therefore stays at 1 until then.
    EXPECT_EQ(bridge.subscriptionCount(), 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(bridge.subscriptionCount(), 0);
    EXPECT_EQ(received, QList<int>{0});
}

TEST(ObservableValueBridgeTest, DroppingTheHandleOrCancellingInsideDeliveryEndsTheSubscription)
{
    ObservableValueBridge<int> bridge(0);
    QList<int> received;
    {
        const BridgeCancellable<int> dropped = bridge.publisher().sink([&](int value) { received.append(value); });
    }
    BridgeCancellable<int> self;
    // The handler already runs for 0 inside sink, before self has been assigned, so it must not
    // cancel there. It waits for 1, records 11, and never sees 2.
    self = bridge.publisher().sink([&](int value) {
        received.append(10 + value);
        if (value == 1)
            self.cancel();
    });
    bridge.set(1);
    bridge.set(2);
    EXPECT_EQ(received, (QList<int>{0, 10, 11}));
    EXPECT_EQ(bridge.subscriptionCount(), 0);
}

TEST(ObservableValueBridgeTest, PublisherKeepsTheValueAliveAfterTheBridge)
{
    std::optional<BridgePublisher<int>> publisher;
    {
        ObservableValueBridge<int> bridge(7);
        publisher = bridge.publisher();
    }
    QList<int> received;
    // The bridge has been destroyed by now, so the 7 can only come from state that the publisher
    // keeps alive.
    const BridgeCancellable<int> subscription = publisher->sink([&](int value) { received.append(value); });
    EXPECT_EQ(received, QList<int>{7});
}

} // namespace
} // namespace lv
