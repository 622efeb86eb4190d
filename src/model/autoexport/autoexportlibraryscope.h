#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QStringView>

#include <optional>
#include <type_traits>

namespace lv {

// One library scope that Auto Export covers; the raw value also keys the dirty state.
enum class AutoExportLibraryScope { timeline, favorites, albums, sharedAlbums };

QString toRawValue(AutoExportLibraryScope scope);
std::optional<AutoExportLibraryScope> fromRawValue(std::type_identity<AutoExportLibraryScope>, QStringView raw);
const QList<AutoExportLibraryScope>& allAutoExportLibraryScopes();

inline size_t qHash(AutoExportLibraryScope scope, size_t seed = 0)
{
    return ::qHash(static_cast<int>(scope), seed);
}

} // namespace lv
