/*
 * Builds the scope of a photo fetch, one factory per kind, and hashes it. Fields that a kind does
 * not use get fixed neutral values, so scopes built for the same request hash alike.
 */
#include "model/library/photofetchscope.h"

namespace lv {

PhotoFetchScope PhotoFetchScope::timeline(int year, std::optional<int> month)
{
    return {Kind::timeline, year, month, {}};
}

PhotoFetchScope PhotoFetchScope::favorites()
{
    return {Kind::favorites, 0, std::nullopt, {}};
}

PhotoFetchScope PhotoFetchScope::album(const QString& collectionId)
{
    return {Kind::album, 0, std::nullopt, collectionId};
}

PhotoFetchScope PhotoFetchScope::sharedAlbum(const QString& collectionId)
{
    return {Kind::sharedAlbum, 0, std::nullopt, collectionId};
}

size_t qHash(const PhotoFetchScope& scope, size_t seed)
{
    // has_value() keeps a scope without a month apart from one with month 0.
    return qHashMulti(seed, static_cast<int>(scope.kind), scope.year, scope.month.has_value(), scope.month.value_or(0),
                      scope.collectionId);
}

} // namespace lv
