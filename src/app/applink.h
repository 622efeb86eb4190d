#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QUrl>

namespace lv {

// A titled page of the product web site.
struct AppLink {
    QString title;
    QUrl url;

    // The site's root, the build's LUMVALE_WEBSITE_URL.
    static const QUrl& baseURL();
    // The page `path` below baseURL, as a folder: it ends in "/".
    static QUrl urlForPath(const QString& path);
    static QUrl urlForPath(const QUrl& base, const QString& path);

    static const AppLink& website();
    static const AppLink& privacy();
    static const AppLink& help();
    static const AppLink& changelog();
    static const AppLink& terms();
    // Website, Privacy Policy, Terms of Use, Support.
    static const QList<AppLink>& aboutLinks();

    friend bool operator==(const AppLink&, const AppLink&) = default;
};

inline size_t qHash(const AppLink& link, size_t seed = 0)
{
    return qHashMulti(seed, link.title, link.url);
}

} // namespace lv
