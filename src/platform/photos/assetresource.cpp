/*
 * Answers key-value lookups on a resource, reporting even a zero size.
 */
#include "platform/photos/assetresource.h"

namespace lv {

QVariant AssetResource::value(QStringView key) const
{
    if (key == u"fileSize")
        return QVariant::fromValue<qint64>(fileSize);
    return {};
}

} // namespace lv
