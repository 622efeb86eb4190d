#pragma once

#include <QHashFunctions>
#include <QString>
#include <QStringView>

#include <optional>
#include <type_traits>

namespace lv {

// How firmly a destination id follows its folder: high with a volume UUID, low by path alone.
enum class DestinationIdentityConfidence { high, low };

QString toRawValue(DestinationIdentityConfidence value);
std::optional<DestinationIdentityConfidence> fromRawValue(std::type_identity<DestinationIdentityConfidence>,
                                                          QStringView raw);

inline size_t qHash(DestinationIdentityConfidence value, size_t seed = 0)
{
    return ::qHash(static_cast<int>(value), seed);
}

} // namespace lv
