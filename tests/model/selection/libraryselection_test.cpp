/*
 * Checks that timeline years and months count as timeline selections, while favorites, albums,
 * folders and shared albums count as collection items.
 */
#include "model/selection/libraryselection.h"

#include <gtest/gtest.h>

namespace lv {
namespace {

TEST(LibrarySelectionTest, EveryCaseIsEitherATimelineOrACollectionItem)
{
    const struct {
        LibrarySelection selection;
        bool isTimeline;
    } rows[] = {
        {LibrarySelection::timelineYear(2024), true},
        {LibrarySelection::timelineMonth(2024, 3), true},
        {LibrarySelection::favorites(), false},
        {LibrarySelection::album(QStringLiteral("A")), false},
        {LibrarySelection::folder(QStringLiteral("F")), false},
        {LibrarySelection::sharedAlbum(QStringLiteral("S")), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.selection.kind));
        EXPECT_EQ(row.selection.isTimeline(), row.isTimeline);
        // Compares the two predicates with each other, so a kind that answers true to both, or
        // false to both, fails here.
        EXPECT_NE(row.selection.isCollection(), row.selection.isTimeline());
    }
}

} // namespace
} // namespace lv
