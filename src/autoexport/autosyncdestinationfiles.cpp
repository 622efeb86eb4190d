/*
 * Builds the paths of per-destination state files and writes the log line for a failed load.
 */
#include "autoexport/autosyncdestinationfiles.h"

#include "platform/core/errorsignature.h"

namespace lv {

namespace {

bool isSingleComponent(const QString& id)
{
    // The id becomes one folder name: "." would name the base folder itself, ".." its parent and
    // "a/b" a nested folder, while a null character would end the path early in system calls.
    return !id.isEmpty() && id != u"." && id != u".." && !id.contains(u'/') && !id.contains(QChar(0));
}

} // namespace

AutoSyncDestinationFiles::AutoSyncDestinationFiles(QString baseDirectory,
                                                   std::shared_ptr<const AutoSyncMetadataFileIO> io)
    : m_baseDirectory(std::move(baseDirectory))
    , m_io(std::move(io))
{
}

QString AutoSyncDestinationFiles::pathOf(const QString& destinationId, const QString& fileName) const
{
    if (!isSingleComponent(destinationId))
        throw Error::posix(EINVAL, QStringLiteral("Not a destination id"));
    return m_baseDirectory + u'/' + destinationId + u'/' + fileName;
}

void AutoSyncDestinationFiles::logFailedLoad(const Logger& logger, const std::exception& error)
{
    logger.error("Failed to load Auto Export metadata: %{private,mask.hash}s [%{public}s]. Original preserved.",
                 describeError(error), errorSignature(error));
}

} // namespace lv
