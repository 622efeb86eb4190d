#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QStringView>

#include <optional>
#include <type_traits>

namespace lv {

// The sidebar's top-level choice between the calendar and the collections.
enum class LibrarySection { timeline, collections };

QString toRawValue(LibrarySection value);
std::optional<LibrarySection> fromRawValue(std::type_identity<LibrarySection>, QStringView raw);
const QList<LibrarySection>& allLibrarySections();

inline size_t qHash(LibrarySection value, size_t seed = 0)
{
    return ::qHash(static_cast<int>(value), seed);
}

} // namespace lv
