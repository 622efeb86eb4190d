/*
 * Maps the two sidebar sections to and from their raw strings through one table and lists them.
 */
#include "model/selection/librarysection.h"

#include "model/coding/rawvaluenames.h"

namespace lv {

namespace {
constexpr RawValueNames<LibrarySection, 2> kNames({
    QLatin1String("timeline"),
    QLatin1String("collections"),
});
} // namespace

QString toRawValue(LibrarySection value)
{
    return kNames.name(value);
}

std::optional<LibrarySection> fromRawValue(std::type_identity<LibrarySection>, QStringView raw)
{
    return kNames.value(raw);
}

const QList<LibrarySection>& allLibrarySections()
{
    // Written out by hand instead of taken from kNames, so a new section has to be added in both
    // places.
    static const QList<LibrarySection> all{LibrarySection::timeline, LibrarySection::collections};
    return all;
}

} // namespace lv
