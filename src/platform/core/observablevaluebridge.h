#pragma once

#include "platform/core/demand.h"

#include <QCoreApplication>
#include <QList>
#include <QMetaObject>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace lv {

template <class Value>
struct BridgeCore;

// One subscriber of a bridge: keeps at most one undelivered value and hands it
// over while the subscriber has demand. request() belongs to the main thread;
// cancel() may come from any thread.
template <class Value>
class BridgeSubscription : public std::enable_shared_from_this<BridgeSubscription<Value>> {
public:
    // Receives one value and answers the additional demand.
    using Receiver = std::function<Demand(const Value&)>;

    BridgeSubscription(std::weak_ptr<BridgeCore<Value>> bridge, Receiver receiver, Value pending)
        : m_bridge(std::move(bridge))
        , m_receiver(std::make_shared<Receiver>(std::move(receiver)))
        , m_pending(std::move(pending))
    {
    }

    void request(Demand demand)
    {
        m_demand += demand;
        deliver();
    }

    void cancel()
    {
        m_cancelled.store(true);
        QCoreApplication* application = QCoreApplication::instance();
        if (!application || QThread::currentThread() == application->thread()) {
            cleanUp();
            return;
        }
        QMetaObject::invokeMethod(
            application, [self = this->shared_from_this()] { self->cleanUp(); }, Qt::QueuedConnection);
    }

    // A write of the bridge: replaces the undelivered value and delivers.
    void offer(const Value& value)
    {
        if (!m_receiver)
            return;
        m_pending = value;
        deliver();
    }

private:
    void deliver()
    {
        if (m_cancelled.load() || !m_receiver || m_demand.isNone() || !m_pending)
            return;
        const Value value = std::move(*m_pending);
        m_pending.reset();
        m_demand.consumeOne();
        // A local reference keeps the receiver alive if it cancels while it runs.
        const std::shared_ptr<Receiver> receiver = m_receiver;
        m_demand += (*receiver)(value);
    }

    void cleanUp()
    {
        m_receiver.reset();
        m_pending.reset();
        if (const std::shared_ptr<BridgeCore<Value>> bridge = m_bridge.lock())
            bridge->subscriptions.removeAll(this->shared_from_this());
    }

    std::weak_ptr<BridgeCore<Value>> m_bridge;
    std::shared_ptr<Receiver> m_receiver;
    Demand m_demand = Demand::none();
    std::optional<Value> m_pending;
    std::atomic<bool> m_cancelled = false;
};

template <class Value>
struct BridgeCore {
    Value stored;
    QList<std::shared_ptr<BridgeSubscription<Value>>> subscriptions;
};

// Cancels its subscription when destroyed. Move-only.
template <class Value>
class [[nodiscard]] BridgeCancellable {
public:
    BridgeCancellable() = default;
    explicit BridgeCancellable(std::shared_ptr<BridgeSubscription<Value>> subscription)
        : m_subscription(std::move(subscription))
    {
    }
    BridgeCancellable(BridgeCancellable&&) noexcept = default;
    BridgeCancellable& operator=(BridgeCancellable&& other) noexcept
    {
        if (this != &other) {
            cancel();
            m_subscription = std::move(other.m_subscription);
        }
        return *this;
    }
    ~BridgeCancellable() { cancel(); }

    void request(Demand demand)
    {
        if (m_subscription)
            m_subscription->request(demand);
    }
    void cancel()
    {
        if (m_subscription)
            std::exchange(m_subscription, nullptr)->cancel();
    }

private:
    std::shared_ptr<BridgeSubscription<Value>> m_subscription;
};

// The stream side of a bridge; keeps the bridge's value alive while it exists.
template <class Value>
class BridgePublisher {
public:
    explicit BridgePublisher(std::shared_ptr<BridgeCore<Value>> bridge)
        : m_bridge(std::move(bridge))
    {
    }

    // Main thread. The current value is waiting for the subscriber; with an
    // initial demand it is received before subscribe returns.
    BridgeCancellable<Value> subscribe(typename BridgeSubscription<Value>::Receiver receiver,
                                       Demand initialDemand = Demand::unlimited()) const
    {
        auto subscription
            = std::make_shared<BridgeSubscription<Value>>(m_bridge, std::move(receiver), m_bridge->stored);
        m_bridge->subscriptions.append(subscription);
        subscription->request(initialDemand);
        return BridgeCancellable<Value>(std::move(subscription));
    }

    // Every value, with unlimited demand.
    BridgeCancellable<Value> sink(std::function<void(const Value&)> receive) const
    {
        return subscribe([receive = std::move(receive)](const Value& value) {
            receive(value);
            return Demand::none();
        });
    }

private:
    std::shared_ptr<BridgeCore<Value>> m_bridge;
};

// Holds one value that views read as a property and other components follow as
// a stream. Every write reaches the stream, an equal one too; set() answers
// whether the value changed, which is when the owner notifies its views.
// Main thread.
template <class Value>
class ObservableValueBridge {
public:
    explicit ObservableValueBridge(Value initial)
        : m_core(std::make_shared<BridgeCore<Value>>(BridgeCore<Value>{std::move(initial), {}}))
    {
    }
    ObservableValueBridge(const ObservableValueBridge&) = delete;
    ObservableValueBridge& operator=(const ObservableValueBridge&) = delete;

    const Value& value() const { return m_core->stored; }

    // Subscribers receive the value before it is stored, so a subscriber that
    // reads value() meanwhile sees the previous one.
    bool set(Value value)
    {
        const bool changed = !(value == m_core->stored);
        const QList<std::shared_ptr<BridgeSubscription<Value>>> subscriptions = m_core->subscriptions;
        for (const auto& subscription : subscriptions)
            subscription->offer(value);
        m_core->stored = std::move(value);
        return changed;
    }

    BridgePublisher<Value> publisher() const { return BridgePublisher<Value>(m_core); }

    qsizetype subscriptionCount() const { return m_core->subscriptions.size(); }

private:
    std::shared_ptr<BridgeCore<Value>> m_core;
};

} // namespace lv
