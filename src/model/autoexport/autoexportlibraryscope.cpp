/*
 * Maps library scopes to their text names and back, and lists them, both in declaration order.
 */
#include "model/autoexport/autoexportlibraryscope.h"

#include "model/coding/rawvaluenames.h"

namespace lv {

namespace {
// Same order and count as the enumerators; a new scope needs its name here and an entry in the
// list below.
constexpr RawValueNames<AutoExportLibraryScope, 4> kNames({
    QLatin1String("timeline"),
    QLatin1String("favorites"),
    QLatin1String("albums"),
    QLatin1String("sharedAlbums"),
});
} // namespace

QString toRawValue(AutoExportLibraryScope scope)
{
    return kNames.name(scope);
}

std::optional<AutoExportLibraryScope> fromRawValue(std::type_identity<AutoExportLibraryScope>, QStringView raw)
{
    return kNames.value(raw);
}

const QList<AutoExportLibraryScope>& allAutoExportLibraryScopes()
{
    // Built on the first call, then shared by reference.
    static const QList<AutoExportLibraryScope> all{AutoExportLibraryScope::timeline, AutoExportLibraryScope::favorites,
                                                   AutoExportLibraryScope::albums,
                                                   AutoExportLibraryScope::sharedAlbums};
    return all;
}

} // namespace lv
