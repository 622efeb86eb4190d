#pragma once

#include "platform/system/volumeinfo.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace lv::test {

// A mount table and a by-uuid folder written into `folder`, for VolumeInfo to
// read instead of the system's. "/" is always mounted, without a UUID. A
// volume is named by its device: mounting one device twice mounts one volume
// at two points.
class FakeVolumes {
public:
    explicit FakeVolumes(QString folder);

    // Mounts the device at `mountPoint`; a UUID is linked to the device the first time one is given.
    // Returns the mount id.
    qint64 mount(const QString& mountPoint, const QString& type, const QString& device,
                 const std::optional<QString>& uuid = std::nullopt);
    void unmount(const QString& mountPoint);
    // Makes the kernel name mount `mountId` for `path`, whether its point contains the path or not.
    void placeOnMount(const QString& path, qint64 mountId);

    VolumeInfo::Sources sources() const;
    std::shared_ptr<VolumeInfo> info() const;

private:
    void writeTable() const;

    QString m_folder;
    QStringList m_lines;
    qint64 m_nextId = 5000;
    QHash<QString, qint64> m_placed;
};

} // namespace lv::test
