#include "pipeline/unfinishedfinalfiles.h"

#include "platform/core/logger.h"
#include "platform/fs/syscalls.h"

namespace lv {

QSet<ExportVariant> UnfinishedFinalFiles::remove(const QList<Candidate>& candidates)
{
    QSet<ExportVariant> unfinished;
    for (const Candidate& candidate : candidates) {
        struct stat status {};
        if (sys::statPath(candidate.path, false, status) != 0 || !S_ISREG(status.st_mode))
            continue;
        const bool whole = status.st_size > 0
            && (!candidate.expectedSize || *candidate.expectedSize < 1 || *candidate.expectedSize == status.st_size);
        if (whole)
            continue;
        unfinished.insert(candidate.variant);
        const int error = sys::unlinkPath(candidate.path);
        Logger(QStringLiteral("Export"))
            .notice("Unfinished file of an interrupted export %{public}s: %{private,mask.hash}s (%{public}ld bytes, errno %{public}d)",
                    error == 0 ? QStringLiteral("removed") : QStringLiteral("kept"), candidate.path,
                    static_cast<qint64>(status.st_size), error);
    }
    return unfinished;
}

} // namespace lv
