/*
 * Watches a mount table file and reports which mount points appeared, vanished or changed their
 * options. The open descriptor serves only to wake the notifier; each wake reads the file afresh
 * by its path. The new table is compared with the one kept from the last read, takes its place,
 * and the differences go out as signals.
 */
#include "platform/system/mounttablewatcher.h"

#include "platform/async/mainthread.h"
#include "platform/core/error.h"
#include "platform/core/errorsignature.h"
#include "platform/core/logger.h"
#include "platform/fs/syscalls.h"

#include <QHash>
#include <QSet>
#include <QSocketNotifier>

#include <fcntl.h>

namespace lv {

namespace {

const Logger& logger()
{
    static const Logger instance(QStringLiteral("Volumes"));
    return instance;
}

using MountKey = std::pair<qint64, QString>;

// Id and point together identify a mount: the kernel may give a freed id to a new mount, and
// another mount may take over the same point. A mount moved elsewhere therefore counts as
// unmounted at the old point and mounted at the new one.
QSet<MountKey> keys(const MountTable& table)
{
    QSet<MountKey> keys;
    for (const MountTable::Entry& entry : table.entries)
        keys.insert({entry.mountId, entry.mountPoint});
    return keys;
}

QStringList pointsMissingFrom(const MountTable& table, const QSet<MountKey>& others)
{
    QStringList points;
    for (const MountTable::Entry& entry : table.entries) {
        if (!others.contains({entry.mountId, entry.mountPoint}))
            points.append(entry.mountPoint);
    }
    return points;
}

QStringList pointsWithOtherOptions(const MountTable& before, const MountTable& after)
{
    QHash<MountKey, const MountTable::Entry*> earlier;
    for (const MountTable::Entry& entry : before.entries)
        earlier.insert({entry.mountId, entry.mountPoint}, &entry);
    QStringList points;
    for (const MountTable::Entry& entry : after.entries) {
        // Null for a mount that was not there before; that one is reported as mounted, not as
        // remounted.
        const MountTable::Entry* previous = earlier.value({entry.mountId, entry.mountPoint});
        if (previous
            && (previous->mountOptions != entry.mountOptions || previous->superOptions != entry.superOptions))
            points.append(entry.mountPoint);
    }
    return points;
}

} // namespace

MountTableWatcher::MountTableWatcher(QString mountTablePath, QObject* parent)
    : QObject(parent)
    , m_path(std::move(mountTablePath))
{
    assertMainThread();
    if (const int error = sys::openPath(m_path, O_RDONLY | O_NONBLOCK | O_CLOEXEC, m_descriptor)) {
        logger().error("Cannot watch the mount table %{public}s: errno %{public}d", m_path, error);
        return;
    }
    // Read after the descriptor is open, so a mount made in between still wakes the notifier.
    m_table = readTable();
    // The kernel flags a changed mount table as an exceptional condition; a Read notifier would
    // not tell a change, as the file is readable all the time.
    m_notifier = std::make_unique<QSocketNotifier>(m_descriptor.get(), QSocketNotifier::Exception);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &MountTableWatcher::tableChanged);
}

MountTableWatcher::~MountTableWatcher() = default;

MountTableWatcher::Changes MountTableWatcher::diff(const MountTable& before, const MountTable& after)
{
    return {pointsMissingFrom(after, keys(before)), pointsMissingFrom(before, keys(after)),
            pointsWithOtherOptions(before, after)};
}

void MountTableWatcher::tableChanged()
{
    MountTable table = readTable();
    const Changes changes = diff(m_table, table);
    // Replaced before the signals go out, so the next comparison starts from this table; the
    // changes hold their own copies of the points.
    m_table = std::move(table);
    // Unmounts go first, so a point whose mount was replaced ends as mounted for the listeners.
    for (const QString& point : changes.unmounted)
        emit unmounted(point);
    for (const QString& point : changes.mounted)
        emit mounted(point);
    for (const QString& point : changes.remounted)
        emit remounted(point);
}

MountTable MountTableWatcher::readTable() const
{
    try {
        return MountTable::read(m_path);
    } catch (const Error& error) {
        logger().error("Cannot read the mount table: %{public}s", errorSignature(error));
        // With the last known table the comparison finds no difference, so a failed read does not
        // report every volume as unmounted.
        return m_table;
    }
}

} // namespace lv
