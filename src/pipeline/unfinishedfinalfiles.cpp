/*
 * Checks the files found under the final names of interrupted exports and deletes those that are
 * empty or of the wrong size. Failures are logged rather than thrown, so one bad file does not
 * stop the loop over the others.
 */
#include "pipeline/unfinishedfinalfiles.h"

#include "persistence/files/filesystemservice.h"
#include "platform/core/errorsignature.h"
#include "platform/core/logger.h"

namespace lv {

namespace {

const Logger& logger()
{
    static const Logger instance(QStringLiteral("Export"));
    return instance;
}

std::optional<FileItemIdentity> statusOf(const FileSystemService& fileSystem, const QString& path)
{
    try {
        return fileSystem.fileStatus(path);
    } catch (const std::exception& error) {
        logger().error("Could not look at the file of an interrupted export %{private,mask.hash}s [%{public}s]", path,
                       errorSignature(error));
        return std::nullopt;
    }
}

// Why the file could not be removed; absent once it is.
std::optional<QString> removalFailure(const FileSystemService& fileSystem, const QString& path)
{
    try {
        fileSystem.removeFile(path);
        return std::nullopt;
    } catch (const std::exception& error) {
        return errorSignature(error);
    }
}

} // namespace

QSet<ExportVariant> UnfinishedFinalFiles::remove(const FileSystemService& fileSystem,
                                                 const QList<Candidate>& candidates)
{
    QSet<ExportVariant> unfinished;
    for (const Candidate& candidate : candidates) {
        const std::optional<FileItemIdentity> status = statusOf(fileSystem, candidate.path);
        if (!status || !status->isRegularFile)
            continue;
        // With 500 bytes expected, a file of 500 is whole, while 200 or 600 is unfinished. With no
        // expected size, or one below 1, a file that is not empty passes; an empty one is
        // unfinished in each case.
        const bool whole = status->size > 0
            && (!candidate.expectedSize || *candidate.expectedSize < 1 || *candidate.expectedSize == status->size);
        if (whole)
            continue;
        // Added before the removal is tried, so a file that could not be deleted is still reported
        // to the caller.
        unfinished.insert(candidate.variant);
        const std::optional<QString> failure = removalFailure(fileSystem, candidate.path);
        logger().notice("Unfinished file of an interrupted export %{public}s: %{private,mask.hash}s (%{public}ld bytes) [%{public}s]",
                        failure ? QStringLiteral("kept") : QStringLiteral("removed"), candidate.path, status->size,
                        failure.value_or(QStringLiteral("none")));
    }
    return unfinished;
}

} // namespace lv
