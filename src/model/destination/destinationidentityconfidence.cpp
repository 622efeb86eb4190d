/*
 * Converts the identity confidence to and from its raw text by way of one shared name table.
 */
#include "model/destination/destinationidentityconfidence.h"

#include "model/coding/rawvaluenames.h"

namespace lv {

namespace {
// The order must match the enumerators, high then low, because the position selects the name.
constexpr RawValueNames<DestinationIdentityConfidence, 2> kNames({
    QLatin1String("high"),
    QLatin1String("low"),
});
} // namespace

QString toRawValue(DestinationIdentityConfidence value)
{
    return kNames.name(value);
}

std::optional<DestinationIdentityConfidence> fromRawValue(std::type_identity<DestinationIdentityConfidence>,
                                                          QStringView raw)
{
    return kNames.value(raw);
}

} // namespace lv
