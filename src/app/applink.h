#pragma once

#include <QHashFunctions>
#include <QString>
#include <QUrl>

namespace lv {

// A titled page the application links to.
struct AppLink {
    QString title;
    QUrl url;

    // The page `path` below `base`, as a folder: it ends in "/".
    static QUrl urlForPath(const QUrl& base, const QString& path);

    friend bool operator==(const AppLink&, const AppLink&) = default;
};

inline size_t qHash(const AppLink& link, size_t seed = 0)
{
    return qHashMulti(seed, link.title, link.url);
}

} // namespace lv
