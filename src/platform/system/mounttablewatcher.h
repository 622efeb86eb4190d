#pragma once

#include "platform/fs/filedescriptor.h"
#include "platform/system/mounttable.h"

#include <QObject>
#include <QStringList>

#include <memory>

class QSocketNotifier;

namespace lv {

// Reports mounts, unmounts and changes of mount options (a remount read-only or
// read-write) of the process's mount table on the main thread.
// The kernel marks the table file with an exceptional condition whenever the
// table changes; the table is then read again and compared with the last one.
class MountTableWatcher : public QObject {
    Q_OBJECT

public:
    struct Changes {
        QStringList mounted;
        QStringList unmounted;
        QStringList remounted;

        friend bool operator==(const Changes&, const Changes&) = default;
    };

    // A table that cannot be opened is logged and never reports.
    explicit MountTableWatcher(QString mountTablePath = QStringLiteral("/proc/self/mountinfo"),
                               QObject* parent = nullptr);
    ~MountTableWatcher() override;

    // Mount points gone from and added to the table; a mount replaced at the same
    // point counts as both; a mount kept with other options is remounted.
    static Changes diff(const MountTable& before, const MountTable& after);

signals:
    void mounted(const QString& mountPoint);
    void unmounted(const QString& mountPoint);
    void remounted(const QString& mountPoint);

private:
    void tableChanged();
    MountTable readTable() const;

    QString m_path;
    FileDescriptor m_descriptor;
    std::unique_ptr<QSocketNotifier> m_notifier;
    MountTable m_table;
};

} // namespace lv
