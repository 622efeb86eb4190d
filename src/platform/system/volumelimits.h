#pragma once

#include <QString>

namespace lv {

// What a volume's file system cannot hold, known from the mount's file system
// type: the FAT family, exFAT and NTFS refuse some characters in names, and FAT
// holds no file of 4 GiB or more and keeps dates to 2 seconds.
struct VolumeLimits {
    // Names must avoid \ : * ? " < > |, control characters and trailing dots or blanks.
    bool portableNamesOnly = false;
    // The largest file the volume holds, in bytes; 0 for no limit.
    qint64 largestFile = 0;
    // How finely the volume keeps modification dates, in whole seconds; 0 where finer.
    int dateResolutionSeconds = 0;

    static constexpr qint64 kFatLargestFile = (qint64(4) << 30) - 1;

    // "fuseblk" counts as exFAT or NTFS, the block-device file systems of FUSE.
    static VolumeLimits forType(const QString& fileSystemType);
    // The limits of the volume that holds an existing path; none where the mount
    // cannot be told. Blocking; the answer is kept per mount.
    static VolumeLimits of(const QString& path);

    friend bool operator==(const VolumeLimits&, const VolumeLimits&) = default;
};

} // namespace lv
