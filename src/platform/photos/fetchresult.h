#pragma once

#include <QList>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace lv {

// The ordered outcome of one fetch, read in one consistent read: which objects
// belong to it, in which order, and all of their properties. Copies share one
// state and may be used from any thread.
template <class T>
class FetchResult {
public:
    // The rows of one fetch, immutable once made; objects are made from them on demand.
    class Rows {
    public:
        virtual ~Rows() = default;
        virtual qsizetype count() const = 0;
        virtual QString localIdentifier(qsizetype index) const = 0;
        virtual T object(qsizetype index) const = 0;
    };
    using Refetch = std::function<FetchResult<T>()>;

    FetchResult()
        : FetchResult(QList<T>())
    {
    }
    // A result whose objects are all at hand.
    explicit FetchResult(QList<T> objects, Refetch refetch = {})
        : FetchResult(std::make_shared<ObjectRows>(std::move(objects)), std::move(refetch))
    {
    }
    FetchResult(std::shared_ptr<const Rows> rows, Refetch refetch)
        : m_state(std::make_shared<State>())
    {
        m_state->rows = std::move(rows);
        m_state->refetch = std::move(refetch);
    }

    qsizetype count() const { return m_state->rows->count(); }
    bool isEmpty() const { return count() == 0; }
    const QStringList& localIdentifiers() const
    {
        std::lock_guard lock(m_state->mutex);
        if (!m_state->localIds) {
            QStringList ids;
            ids.reserve(count());
            for (qsizetype i = 0; i < count(); ++i)
                ids.append(m_state->rows->localIdentifier(i));
            m_state->localIds = std::move(ids);
        }
        return *m_state->localIds;
    }
    qsizetype indexOf(const QString& localIdentifier) const { return localIdentifiers().indexOf(localIdentifier); }
    bool contains(const QString& localIdentifier) const { return indexOf(localIdentifier) >= 0; }

    T object(qsizetype index) const
    {
        Q_ASSERT(index >= 0 && index < count());
        return m_state->rows->object(index);
    }
    // Objects of the index range [from, to).
    QList<T> objects(qsizetype from, qsizetype to) const
    {
        QList<T> result;
        result.reserve(std::max<qsizetype>(0, std::min(to, count()) - from));
        for (qsizetype i = std::max<qsizetype>(0, from); i < std::min(to, count()); ++i)
            result.append(object(i));
        return result;
    }
    std::optional<T> firstObject() const { return isEmpty() ? std::nullopt : std::optional<T>(object(0)); }
    std::optional<T> lastObject() const { return isEmpty() ? std::nullopt : std::optional<T>(object(count() - 1)); }

    // fn(const T& object, qsizetype index, bool& stop)
    template <class F>
    void enumerate(F&& fn) const
    {
        bool stop = false;
        for (qsizetype i = 0; i < count() && !stop; ++i)
            fn(object(i), i, stop);
    }

    // The same fetch read again from the catalog as it is now; absent when the
    // result was not made by a fetch.
    std::optional<FetchResult> refetched() const
    {
        if (!m_state->refetch)
            return std::nullopt;
        return m_state->refetch();
    }

    const std::shared_ptr<const Rows>& rows() const { return m_state->rows; }

private:
    class ObjectRows final : public Rows {
    public:
        explicit ObjectRows(QList<T> objects)
            : m_objects(std::move(objects))
        {
        }
        qsizetype count() const override { return m_objects.size(); }
        QString localIdentifier(qsizetype index) const override { return m_objects.at(index).localIdentifier; }
        T object(qsizetype index) const override { return m_objects.at(index); }

    private:
        QList<T> m_objects;
    };

    struct State {
        std::shared_ptr<const Rows> rows;
        Refetch refetch;
        std::mutex mutex;
        std::optional<QStringList> localIds;
    };

    std::shared_ptr<State> m_state;
};

// Asks a fetch for its first `count` objects as soon as they are read: `handOver`
// gets them on the reading thread while the rest is read in the same snapshot,
// so they are the whole result's first objects. A fetch of no more than `count`
// objects hands nothing over.
template <class T>
struct FetchResultHead {
    qsizetype count = 0;
    std::function<void(const FetchResult<T>& first)> handOver;
};

} // namespace lv
