/*
 * Maps the delivery modes to their stored words and back; the match is exact, case included, and
 * other text gives no mode instead of a default.
 */
#include "photolibrary/thumbnaildeliverymode.h"

namespace lv {

QString toRawValue(ThumbnailDeliveryMode mode)
{
    return mode == ThumbnailDeliveryMode::fast ? QStringLiteral("fast") : QStringLiteral("highQuality");
}

std::optional<ThumbnailDeliveryMode> fromRawValue(std::type_identity<ThumbnailDeliveryMode>, QStringView raw)
{
    if (raw == u"fast")
        return ThumbnailDeliveryMode::fast;
    if (raw == u"highQuality")
        return ThumbnailDeliveryMode::highQuality;
    return std::nullopt;
}

} // namespace lv
