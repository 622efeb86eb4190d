#pragma once

#include <QHashFunctions>
#include <QString>
#include <QStringView>

#include <optional>
#include <type_traits>

namespace lv {

enum class ThumbnailDeliveryMode {
    // A quick, possibly lower-quality image: grid tiles while scrolling, preheating.
    fast,
    // The best image at the requested size.
    highQuality,
};

QString toRawValue(ThumbnailDeliveryMode mode);
std::optional<ThumbnailDeliveryMode> fromRawValue(std::type_identity<ThumbnailDeliveryMode>, QStringView raw);

inline size_t qHash(ThumbnailDeliveryMode mode, size_t seed = 0)
{
    return ::qHash(static_cast<int>(mode), seed);
}

} // namespace lv
