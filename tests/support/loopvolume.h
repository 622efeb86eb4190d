#pragma once

#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace lv::test {

// A small file system of a chosen type made in a loop file and mounted the way a
// plugged-in drive is (exFAT and NTFS through their FUSE drivers). Mounting needs
// root, loop devices and FUSE; where one is missing, `mount` returns nothing and
// says why.
class LoopVolume {
public:
    enum class Type { exfat, vfat, ntfs };

    static std::unique_ptr<LoopVolume> mount(Type type, QString& whyNot);
    ~LoopVolume();

    QString path() const { return m_mountPoint; }
    QString uuid() const { return m_uuid; }
    // The loop device the volume is on.
    QString device() const { return m_device; }
    // Unmounts and mounts the same volume again at the same place, as a replug does.
    bool remount();

private:
    LoopVolume() = default;
    bool attach(QString& whyNot);
    bool mountDevice(QString& whyNot);
    void unmount();

    Type m_type = Type::exfat;
    QTemporaryDir m_folder;
    QString m_image;
    QString m_device;
    QString m_mountPoint;
    QString m_uuid;
    bool m_mounted = false;
};

} // namespace lv::test
