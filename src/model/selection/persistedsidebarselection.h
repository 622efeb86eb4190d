#pragma once

#include "model/selection/libraryselection.h"

#include <QSet>

#include <functional>
#include <optional>

namespace lv {

// The remembered selection of one sidebar section.
struct PersistedSidebarSelection {
    QSet<LibrarySelection> items;
    std::optional<LibrarySelection> focused;

    static PersistedSidebarSelection empty() { return {}; }

    // Which member of a set counts as its first; absent for an empty set.
    using FirstMember = std::function<std::optional<LibrarySelection>(const QSet<LibrarySelection>&)>;
    static std::optional<LibrarySelection> iterationFirst(const QSet<LibrarySelection>& items);

    // The item in focus after the selection changed from previous to current.
    static std::optional<LibrarySelection> focus(const QSet<LibrarySelection>& previous,
                                                 const QSet<LibrarySelection>& current,
                                                 const std::optional<LibrarySelection>& focused,
                                                 const FirstMember& first = iterationFirst);

    friend bool operator==(const PersistedSidebarSelection&, const PersistedSidebarSelection&) = default;
};

} // namespace lv
