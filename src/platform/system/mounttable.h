#pragma once

#include <QByteArrayView>
#include <QList>
#include <QString>

#include <sys/types.h>

namespace lv {

// The mounts a process sees, as /proc/<pid>/mountinfo lists them.
struct MountTable {
    struct Entry {
        qint64 mountId = 0;
        qint64 parentId = 0;
        dev_t device = 0;
        // The folder of the mounted file system that appears at the mount point.
        QString root;
        QString mountPoint;
        QString type;
        QString source;
        // The mount's own options and those of its file system ("ro", "rw", ...).
        QString mountOptions;
        QString superOptions;

        friend bool operator==(const Entry&, const Entry&) = default;
    };

    QList<Entry> entries;

    // Lines that do not have the mountinfo form are skipped.
    static MountTable parse(QByteArrayView text);
    // Throws a POSIX error when the file cannot be read.
    static MountTable read(const QString& path);

    const Entry* entryWithId(qint64 mountId) const;
    // The mount whose point is the longest whole-component prefix of `path`; the
    // last one listed wins among equal points, as it is the one on top.
    const Entry* entryContaining(const QString& path) const;

    friend bool operator==(const MountTable&, const MountTable&) = default;
};

} // namespace lv
