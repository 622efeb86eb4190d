#pragma once

#include "platform/fs/syscalls.h"
#include "support/asynctest.h"

#include <QDir>
#include <QString>

#include <sys/stat.h>

#include <chrono>
#include <optional>
#include <utility>

namespace lv::test {

// `rm -rf folder; mkdir folder` until the new folder has the old one's inode
// number, as ext4 often gives it. False when the file system never reused it.
inline bool remakeFolderUnderItsInode(const QString& folder)
{
    struct stat before {};
    if (sys::statPath(folder, true, before) != 0)
        return false;
    for (int attempt = 0; attempt < 500; ++attempt) {
        if (!QDir(folder).removeRecursively() || sys::makeFolder(folder) != 0)
            return false;
        struct stat after {};
        if (sys::statPath(folder, true, after) == 0 && after.st_ino == before.st_ino)
            return true;
    }
    return false;
}

// Makes the folder once the kernel's coarse clock, which stamps file times, has
// passed the birth time of `older`, so that the two folders never share one. False
// when the file system keeps no birth times or the clock did not move in time.
inline bool makeFolderBornAfter(const QString& folder, const QString& older)
{
    const auto birth = [](const QString& path) -> std::optional<std::pair<qint64, quint32>> {
        struct statx status {};
        if (sys::statxPath(path, false, status) != 0 || !(status.stx_mask & STATX_BTIME))
            return std::nullopt;
        return std::pair<qint64, quint32>(status.stx_btime.tv_sec, status.stx_btime.tv_nsec);
    };
    const auto olderBirth = birth(older);
    if (!olderBirth)
        return false;
    bool made = false;
    const auto bornLater = [&] {
        if (made || sys::makeFolder(folder) != 0)
            return made;
        const auto birthOfMade = birth(folder);
        made = birthOfMade && *birthOfMade > *olderBirth;
        if (!made)
            QDir().rmdir(folder);
        return made;
    };
    // A tick of that clock is a few milliseconds.
    return detail::spinUntil(bornLater, QDeadlineTimer(defaultRunDeadline),
                             [](std::chrono::milliseconds) { return std::chrono::milliseconds(1); });
}

} // namespace lv::test
