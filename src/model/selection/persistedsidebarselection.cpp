/*
 * Decides which sidebar item has the focus after a selection change, preferring newly added items
 * over the old focus.
 */
#include "model/selection/persistedsidebarselection.h"

namespace lv {

std::optional<LibrarySelection> PersistedSidebarSelection::iterationFirst(const QSet<LibrarySelection>& items)
{
    if (items.isEmpty())
        return std::nullopt;
    return *items.cbegin();
}

std::optional<LibrarySelection> PersistedSidebarSelection::focus(const QSet<LibrarySelection>& previous,
                                                                 const QSet<LibrarySelection>& current,
                                                                 const std::optional<LibrarySelection>& focused,
                                                                 const FirstMember& first)
{
    // A wholly replaced selection that still holds the focused item keeps it.
    if (!current.intersects(previous) && !current.isEmpty() && focused && current.contains(*focused))
        return focused;
    // Going from {2023} to {2023, 2024} leaves {2024} as added, so the focus moves to 2024.
    const QSet<LibrarySelection> added = current - previous;
    if (!added.isEmpty())
        return first(added);
    // With nothing added, an absent focus stays absent and a focused item that is still selected
    // is kept.
    if (!focused || current.contains(*focused))
        return focused;
    // The focused item was deselected, so a remaining one takes over; iterationFirst gives none if
    // the selection is empty.
    return first(current);
}

} // namespace lv
