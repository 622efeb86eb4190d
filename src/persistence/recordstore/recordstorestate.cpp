/*
 * Converts record store states to text and back by searching one shared table, so the two
 * directions cannot disagree.
 */
#include "persistence/recordstore/recordstorestate.h"

#include <array>
#include <utility>

namespace lv {

namespace {

// A state without an entry here turns into a null string and cannot be read back.
constexpr std::array kNames{
    std::pair{RecordStoreState::unconfigured, "unconfigured"},
    std::pair{RecordStoreState::loading, "loading"},
    std::pair{RecordStoreState::ready, "ready"},
    std::pair{RecordStoreState::failed, "failed"},
    std::pair{RecordStoreState::persistenceFailed, "persistenceFailed"},
};

} // namespace

QString toRawValue(RecordStoreState state)
{
    for (const auto& [value, name] : kNames) {
        if (value == state)
            return QString::fromLatin1(name);
    }
    return {};
}

// The match is exact, including case: "ready" gives a state, "Ready" gives nothing.
std::optional<RecordStoreState> fromRawValue(std::type_identity<RecordStoreState>, QStringView raw)
{
    for (const auto& [value, name] : kNames) {
        if (raw == QLatin1String(name))
            return value;
    }
    return std::nullopt;
}

} // namespace lv
