#include "app/applink.h"

#include "app/buildinfo.h"

namespace lv {

const QUrl& AppLink::baseURL()
{
    static const QUrl base(QString::fromUtf8(LUMVALE_BUNDLE_WEBSITE_URL));
    return base;
}

QUrl AppLink::urlForPath(const QString& path)
{
    return urlForPath(baseURL(), path);
}

QUrl AppLink::urlForPath(const QUrl& base, const QString& path)
{
    QString folder = base.path();
    if (!folder.endsWith(u'/'))
        folder += u'/';
    QUrl page = base;
    page.setPath(folder + path + u'/');
    return page;
}

const AppLink& AppLink::website()
{
    static const AppLink link{QStringLiteral("Website"), baseURL()};
    return link;
}

const AppLink& AppLink::privacy()
{
    static const AppLink link{QStringLiteral("Privacy Policy"), urlForPath(QStringLiteral("privacy"))};
    return link;
}

const AppLink& AppLink::help()
{
    static const AppLink link{QStringLiteral("Support"), urlForPath(QStringLiteral("help"))};
    return link;
}

const AppLink& AppLink::changelog()
{
    static const AppLink link{QStringLiteral("Release Notes"), urlForPath(QStringLiteral("changelog"))};
    return link;
}

const AppLink& AppLink::terms()
{
    static const AppLink link{QStringLiteral("Terms of Use"), urlForPath(QStringLiteral("terms"))};
    return link;
}

const QList<AppLink>& AppLink::aboutLinks()
{
    static const QList<AppLink> links{website(), privacy(), terms(), help()};
    return links;
}

} // namespace lv
