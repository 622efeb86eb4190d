/*
 * Clears a folder of abandoned staging files in two passes over one open folder descriptor: sweep
 * first collects names that look like staging files and are not held, then checks the status of
 * each and unlinks the stale ones. An unreadable folder counts as zero removed.
 */
#include "pipeline/stagingfilesweeper.h"

#include "pipeline/stagingfilenames.h"
#include "pipeline/variantexporterlogger.h"
#include "platform/core/logger.h"
#include "platform/fs/syscalls.h"

#include <QList>

#include <fcntl.h>

namespace lv {

namespace {

bool isStale(const struct stat& status, Date now)
{
    const double modified = static_cast<double>(status.st_mtim.tv_sec) + status.st_mtim.tv_nsec / 1e9;
    // At exactly 3600 seconds a file is stale, at 3599.5 it is not, and a modification time in the
    // future gives a negative age, so the file stays.
    return S_ISREG(status.st_mode) && status.st_nlink == 1
        && now.unixSeconds() - modified >= StagingFileSweeper::kStaleAfterSeconds;
}

} // namespace

StagingFileSweeper::StagingFileSweeper(const StagingFileNames& names) : m_names(names) {}

int StagingFileSweeper::sweep(const QString& folder, Date now) const
{
    FileDescriptor descriptor;
    if (sys::openPath(folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, descriptor) != 0)
        return 0;
    // Names are gathered before anything is unlinked, so the folder does not change while it is
    // being listed.
    QList<QByteArray> candidates;
    sys::listFolder(descriptor.get(), [&](const QByteArray& name, quint64) {
        const QString text = sys::decodedPath(name);
        if (StagingFileNames::isStagingName(text) && !m_names.isHeld(text))
            candidates.append(name);
    });
    int removed = 0;
    for (const QByteArray& name : candidates) {
        struct stat status {};
        if (sys::statAt(descriptor.get(), name, status) == 0 && isStale(status, now)
            && sys::unlinkAt(descriptor.get(), name, false) == 0)
            ++removed;
    }
    if (removed > 0)
        variantExporterLogger().notice("Removed %{public}d stale staging files in %{private,mask.hash}s", removed, folder);
    return removed;
}

} // namespace lv
