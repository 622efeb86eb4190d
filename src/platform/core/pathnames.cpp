/*
 * Cuts and joins path text at slashes without normalizing it, so "a/b/" has an empty last
 * component and the parent "a/b".
 */
#include "platform/core/pathnames.h"

namespace lv {

QString lastPathComponent(QStringView path)
{
    // Without a slash lastIndexOf gives -1, so mid(0) keeps everything.
    return path.mid(path.lastIndexOf(u'/') + 1).toString();
}

QString parentPath(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0)
        return QStringLiteral(".");
    return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

QString pathInFolder(const QString& folder, QStringView name)
{
    if (folder.isEmpty() || folder.endsWith(u'/'))
        return folder + name.toString();
    return folder + u'/' + name.toString();
}

} // namespace lv
