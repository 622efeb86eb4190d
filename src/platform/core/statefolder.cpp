#include "platform/core/statefolder.h"

#include <QDir>
#include <QFileInfo>

namespace lv {

QString stateRootFolder()
{
    // A relative XDG path is invalid and must be ignored.
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (dataHome.isEmpty() || QFileInfo(dataHome).isRelative())
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    return QDir::cleanPath(dataHome + QLatin1Char('/') + QLatin1StringView(kBundleIdentifier));
}

} // namespace lv
