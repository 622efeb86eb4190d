#pragma once

#include <optional>

namespace lv {

// How one object fares in a library change.
template <class T>
struct ObjectChangeDetails {
    T objectBeforeChanges;
    std::optional<T> objectAfterChanges;
    // The asset's content or edit changed (not only its properties).
    bool assetContentChanged = false;
    bool objectWasDeleted = false;
};

} // namespace lv
