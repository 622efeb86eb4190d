#pragma once

#include <QObject>

namespace lv {

// What one collections sidebar row shows. The store stores a new value silently
// and announces it only from its publication loop.
class CollectionSidebarStatus : public QObject {
    Q_OBJECT

public:
    struct Value {
        bool hasPlacement = false;
        qint64 exportedCount = 0;
        friend bool operator==(const Value&, const Value&) = default;
    };

    explicit CollectionSidebarStatus(Value committed, QObject* parent = nullptr);

    const Value& committed() const { return m_committed; }
    bool needsPublication() const { return m_needsPublication; }

    // Stores a different value without announcing it; true when it differed.
    bool storeSilently(const Value& value);
    // Announces the stored value once, if it still needs it.
    void publish();

signals:
    void committedChanged();

private:
    Value m_committed;
    bool m_needsPublication = false;
};

} // namespace lv
