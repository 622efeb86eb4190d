/*
 * Chooses a single focused item by comparing a multiple selection before and after a change.
 */
#include "model/persistedsidebarselection.h"

namespace lv {

std::optional<LibrarySelection> PersistedSidebarSelection::focus(const QSet<LibrarySelection>& previous,
                                                                 const QSet<LibrarySelection>& current,
                                                                 const std::optional<LibrarySelection>& focused)
{
    // A wholly replaced selection that still holds the focused item keeps it.
    if (!current.intersects(previous) && !current.isEmpty() && focused && current.contains(*focused))
        return focused;
    // Going from {a} to {a, b} yields b. If several items are new, the set's unordered iteration
    // decides which one wins.
    for (const LibrarySelection& item : current) {
        if (!previous.contains(item))
            return item;
    }
    if (!focused)
        return std::nullopt;
    // Nothing was added, so the selection only shrank or stayed the same.
    if (current.contains(*focused))
        return focused;
    if (current.isEmpty())
        return std::nullopt;
    return *current.cbegin();
}

} // namespace lv
