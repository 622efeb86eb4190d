#pragma once

#include <QHashFunctions>
#include <QString>
#include <QStringView>

#include <optional>
#include <type_traits>

namespace lv {

// Lifecycle of a record store, as views, the export manager and the import read it.
enum class RecordStoreState { unconfigured, loading, ready, failed, persistenceFailed };

QString toRawValue(RecordStoreState state);
std::optional<RecordStoreState> fromRawValue(std::type_identity<RecordStoreState>, QStringView raw);

inline size_t qHash(RecordStoreState state, size_t seed = 0)
{
    return ::qHash(static_cast<int>(state), seed);
}

} // namespace lv
