#pragma once

#include <QHash>
#include <QList>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace lv {

// The ordered outcome of one fetch. Which objects belong to it, in which order,
// is taken in one consistent read; the objects themselves are read in chunks
// when first asked for. Copies share one state and may be used from any thread.
template <class T>
class FetchResult {
public:
    using Loader = std::function<QList<T>(const QList<qint64>& rowIds, const QStringList& localIds)>;
    using Refetch = std::function<FetchResult<T>()>;

    FetchResult()
        : m_state(std::make_shared<State>())
    {
    }
    // A result whose objects are all at hand.
    explicit FetchResult(QList<T> objects, Refetch refetch = {})
        : m_state(std::make_shared<State>())
    {
        QStringList localIds;
        for (const T& object : objects)
            localIds.append(object.localIdentifier);
        m_state->count = objects.size();
        m_state->localIds = std::move(localIds);
        m_state->chunkSize = std::max<qsizetype>(1, objects.size());
        m_state->chunks.insert(0, std::move(objects));
        m_state->refetch = std::move(refetch);
    }
    // `idText` holds the local identifiers back to back as UTF-8, `idEnds` where
    // each one ends; the QStrings are made only when asked for.
    FetchResult(QList<qint64> rowIds, QByteArray idText, QList<qsizetype> idEnds, Loader loader, Refetch refetch)
        : m_state(std::make_shared<State>())
    {
        m_state->count = rowIds.size();
        m_state->rowIds = std::move(rowIds);
        m_state->idText = std::move(idText);
        m_state->idEnds = std::move(idEnds);
        m_state->loader = std::move(loader);
        m_state->refetch = std::move(refetch);
    }

    qsizetype count() const { return m_state->count; }
    bool isEmpty() const { return count() == 0; }
    const QStringList& localIdentifiers() const
    {
        std::lock_guard lock(m_state->mutex);
        return localIdsLocked();
    }
    qsizetype indexOf(const QString& localIdentifier) const { return localIdentifiers().indexOf(localIdentifier); }
    bool contains(const QString& localIdentifier) const { return indexOf(localIdentifier) >= 0; }

    T object(qsizetype index) const
    {
        Q_ASSERT(index >= 0 && index < count());
        const qsizetype size = m_state->chunkSize;
        return chunk(index / size).at(index % size);
    }
    // Objects of the index range [from, to).
    QList<T> objects(qsizetype from, qsizetype to) const
    {
        QList<T> result;
        result.reserve(std::max<qsizetype>(0, to - from));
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

private:
    struct State {
        qsizetype count = 0;
        QList<qint64> rowIds;
        QByteArray idText;
        QList<qsizetype> idEnds;
        std::optional<QStringList> localIds;
        Loader loader;
        Refetch refetch;
        qsizetype chunkSize = 256;
        std::mutex mutex;
        QHash<qsizetype, QList<T>> chunks;
    };

    QList<T> chunk(qsizetype number) const
    {
        std::lock_guard lock(m_state->mutex);
        auto found = m_state->chunks.constFind(number);
        if (found != m_state->chunks.constEnd())
            return *found;
        const qsizetype from = number * m_state->chunkSize;
        const qsizetype length = std::min(m_state->chunkSize, count() - from);
        QList<T> loaded = m_state->loader(m_state->rowIds.mid(from, length), localIdsLocked().mid(from, length));
        m_state->chunks.insert(number, loaded);
        return loaded;
    }

    const QStringList& localIdsLocked() const
    {
        if (!m_state->localIds) {
            QStringList ids;
            ids.reserve(m_state->idEnds.size());
            qsizetype start = 0;
            for (qsizetype end : std::as_const(m_state->idEnds)) {
                ids.append(QString::fromUtf8(m_state->idText.constData() + start, end - start));
                start = end;
            }
            m_state->localIds = std::move(ids);
        }
        return *m_state->localIds;
    }

    std::shared_ptr<State> m_state;
};

} // namespace lv
