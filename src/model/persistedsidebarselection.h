#pragma once

#include "model/libraryselection.h"

#include <QSet>

#include <optional>

namespace lv {

// The remembered selection of one sidebar section.
struct PersistedSidebarSelection {
    QSet<LibrarySelection> items;
    std::optional<LibrarySelection> focused;

    static PersistedSidebarSelection empty() { return {}; }

    // The item in focus after the selection changed from previous to current.
    static std::optional<LibrarySelection> focus(const QSet<LibrarySelection>& previous,
                                                 const QSet<LibrarySelection>& current,
                                                 const std::optional<LibrarySelection>& focused);

    friend bool operator==(const PersistedSidebarSelection&, const PersistedSidebarSelection&) = default;
};

} // namespace lv
