/*
 * Answers key-value lookups on an asset, treating an empty type identifier as absent.
 */
#include "platform/photos/asset.h"

namespace lv {

QVariant Asset::value(QStringView key) const
{
    if (key == u"uniformTypeIdentifier" && !uniformTypeIdentifier.isEmpty())
        return uniformTypeIdentifier;
    return {};
}

} // namespace lv
