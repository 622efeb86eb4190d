#pragma once

#include <QObject>

namespace lv {

// The month queue's state for one placement id, as a sidebar row shows it:
// how many of its jobs wait and whether its job is being exported. Main thread.
class MonthQueueState : public QObject {
    Q_OBJECT
    Q_PROPERTY(lv::MonthQueueState::Snapshot snapshot READ snapshot NOTIFY snapshotChanged)

public:
    struct Snapshot {
        qint64 queued = 0;
        bool isActive = false;
        friend bool operator==(const Snapshot&, const Snapshot&) = default;
    };

    explicit MonthQueueState(Snapshot snapshot, QObject* parent = nullptr);

    const Snapshot& snapshot() const { return m_snapshot; }
    // Notifies only when the snapshot differs.
    void setSnapshot(const Snapshot& snapshot);

signals:
    void snapshotChanged();

private:
    Snapshot m_snapshot;
};

} // namespace lv
