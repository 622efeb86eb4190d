/*
 * Checks which item holds the focus after the sidebar selection changes.
 */
#include "model/selection/persistedsidebarselection.h"

#include <gtest/gtest.h>

namespace lv {
namespace {

using S = LibrarySelection;

TEST(PersistedSidebarSelectionTest, FocusFollowsSelectionChanges)
{
    const S a = S::album(QStringLiteral("a"));
    const S b = S::album(QStringLiteral("b"));
    const S c = S::timelineMonth(2024, 5);
    // One added item takes the focus, even when the old focus is still selected: {a} to {a, b}
    // moves it from a to b. When b and c are both new, the focus b is kept. A removal moves the
    // focus just when the focused item is gone, and a missing focus stays missing. QSet has no
    // fixed order, so each row that moves the focus to another item leaves a single candidate.
    const struct {
        const char* name;
        QSet<S> previous;
        QSet<S> current;
        std::optional<S> focused;
        std::optional<S> expected;
    } cases[] = {
        {"adding an item focuses it", {a}, {a, b}, a, b},
        {"adding to an unfocused selection focuses the addition", {a}, {a, c}, std::nullopt, c},
        {"removing the focused item moves to a remaining one", {a, b}, {b}, a, b},
        {"removing another item keeps the focus", {a, b}, {a}, a, a},
        {"removing every item leaves no focus", {a, b}, {}, a, std::nullopt},
        {"replacing the selection focuses the new item", {a, b}, {c}, a, c},
        {"a replacement holding the old focus keeps it", {a}, {b, c}, b, b},
        {"no focus stays without focus on removal", {a, b}, {a}, std::nullopt, std::nullopt},
        {"timeline year and month are different items",
         {S::timelineYear(2024)},
         {S::timelineYear(2024), c},
         S::timelineYear(2024),
         c},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        EXPECT_EQ(PersistedSidebarSelection::focus(t.previous, t.current, t.focused), t.expected);
    }
    EXPECT_EQ(PersistedSidebarSelection::empty(), (PersistedSidebarSelection{{}, std::nullopt}));
}

} // namespace
} // namespace lv
