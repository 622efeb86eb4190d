/*
 * Builds the error with the fixed code 1 and the file's path in its message.
 */
#include "autoexport/autosyncmetadatacorruption.h"

namespace lv {

AutoSyncMetadataCorruption::AutoSyncMetadataCorruption(const QString& path)
    : ErrorBase(QString::fromLatin1(kDomain), 1, QStringLiteral("Auto Export metadata is invalid at %1.").arg(path),
                path)
{
}

} // namespace lv
