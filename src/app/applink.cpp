/*
 * Joins a page path onto a base: base path "/docs" and "help" give "/docs/help/".
 */
#include "app/applink.h"

namespace lv {

QUrl AppLink::urlForPath(const QUrl& base, const QString& path)
{
    QString folder = base.path();
    if (!folder.endsWith(u'/'))
        folder += u'/';
    QUrl page = base;
    page.setPath(folder + path + u'/');
    return page;
}

} // namespace lv
