/*
 * Checks the state behind the sidebar: a set of selected items, one focused item, and a remembered
 * set and focus for each of the two sections. The static functions for the opening state, the
 * sidebar order and the focus are tested on plain values first. The later tests drive a live state
 * through selection writes, section switches, drill-downs and select all, reading back its set and
 * focus. They share a fixture that supplies the tree, the years and the current month, and that
 * records the signposts and the selected asset a focus change affects.
 */
#include "ui/library/libraryselectionstate.h"

#include "platform/core/appsignposts.h"
#include "platform/core/recordingsignposter.h"
#include "ui/library/assetselectionmodel.h"

#include <gtest/gtest.h>

namespace lv {
namespace {

using S = LibrarySelection;
using Set = QSet<S>;

// One text serves as id, local identifier and title, so a selection built from that text names the
// node.
PhotoCollectionDescriptor node(PhotoCollectionDescriptor::Kind kind, const QString& id,
                               QList<PhotoCollectionDescriptor> children = {})
{
    PhotoCollectionDescriptor made;
    made.id = id;
    made.localIdentifier = id;
    made.title = id;
    made.kind = kind;
    made.children = std::move(children);
    return made;
}

// Favorites, the folder "travel" holding the album "trip", the album "zoo", the shared album "family".
QList<PhotoCollectionDescriptor> sampleTree()
{
    using Kind = PhotoCollectionDescriptor::Kind;
    // The order matters to the tests of order and focus: after the timeline come favorites,
    // travel, its child trip, zoo and family.
    return {node(Kind::favorites, u"favorites"_qs),
            node(Kind::folder, u"travel"_qs, {node(Kind::album, u"trip"_qs)}),
            node(Kind::album, u"zoo"_qs), node(Kind::sharedAlbum, u"family"_qs)};
}

// Tests set tree and years, build a state over them and then watch assets and recording for its
// side effects. The sources point back into the fixture, so a state must not outlive it.
class LibrarySelectionStateTest : public ::testing::Test {
protected:
    std::unique_ptr<LibrarySelectionState> make(const LibrarySelectionState::Snapshot& initial)
    {
        // The sources are functions that read the members when called, so a test changes what the
        // state sees by assigning tree or years. The current month is fixed at March 2024, which
        // keeps the results independent of the real date.
        return std::make_unique<LibrarySelectionState>(
            initial,
            LibrarySelectionState::Sources{[this] { return tree; }, [this] { return years; },
                                           [] { return std::pair(2024, 3); }},
            assets, signposts);
    }
    std::unique_ptr<LibrarySelectionState> opened()
    {
        // Starts with March 2024 selected and focused in the timeline, and nothing remembered yet
        // for the collections.
        return make(LibrarySelectionState::initialState(std::nullopt, 2024, 3));
    }
    QStringList signpostedKinds() const
    {
        // The messages come in the order they were recorded, so comparing the list checks both the
        // sequence and that nothing was sent twice.
        QStringList kinds;
        for (const Signpost& signpost : recording.signposts())
            kinds << signpost.message;
        return kinds;
    }
    void selectAnAsset()
    {
        AssetDescriptor asset;
        asset.id = u"asset"_qs;
        assets.select(asset);
    }

    QList<PhotoCollectionDescriptor> tree;
    QList<PhotoLibraryYearCount> years;
    AssetSelectionModel assets;
    RecordingSignposter recording;
    // Declared after recording because members are built in declaration order and this one is
    // built from it.
    AppSignposts signposts{recording};
};

TEST_F(LibrarySelectionStateTest, TheOpeningStateComesFromTheSurfaceOrTheCurrentMonth)
{
    using Surface = ScreenshotSurfaceResolver::Surface;
    const S march = S::timelineMonth(2024, 3);
    const S family = S::sharedAlbum(u"family"_qs);
    // Each expected snapshot holds the section, the selection, the focus, then the remembered set
    // and focus of the timeline and of the collections. A collections surface still leaves March
    // as the timeline's memory, so switching there later has something to show.
    const struct {
        const char* name;
        std::optional<Surface> surface;
        LibrarySelectionState::Snapshot expected;
    } cases[] = {
        {"no surface", std::nullopt, {LibrarySection::timeline, {march}, march, {{march}, march}, {}}},
        {"a timeline surface with more years",
         Surface{LibrarySection::timeline, S::timelineYear(2023), {S::timelineYear(2022)}},
         {LibrarySection::timeline,
          {S::timelineYear(2023), S::timelineYear(2022)},
          S::timelineYear(2023),
          {{S::timelineYear(2023), S::timelineYear(2022)}, S::timelineYear(2023)},
          {}}},
        {"a collections surface",
         Surface{LibrarySection::collections, family, {S::favorites()}},
         {LibrarySection::collections,
          {family, S::favorites()},
          family,
          {{march}, march},
          {{family, S::favorites()}, family}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LibrarySelectionState::initialState(c.surface, 2024, 3), c.expected);
    }
}

TEST_F(LibrarySelectionStateTest, SidebarOrderPutsNewestYearsFirstThenFavoritesAndTheTree)
{
    // The items are a set and carry no order of their own. The unknown album is missing from the
    // sample tree and checks that such an item is kept and put last.
    const Set items{S::sharedAlbum(u"family"_qs), S::timelineMonth(2023, 2), S::album(u"unknown"_qs),
                    S::timelineYear(2023),        S::album(u"trip"_qs),       S::favorites(),
                    S::timelineMonth(2024, 1),    S::timelineMonth(2023, 11), S::folder(u"travel"_qs)};
    // A year stands before its own months, and those run from newest to oldest: 2023, then
    // November, then February. January 2024 comes ahead of them all, although its year is not
    // selected.
    const QList<S> expected{S::timelineMonth(2024, 1),    S::timelineYear(2023), S::timelineMonth(2023, 11),
                            S::timelineMonth(2023, 2),    S::favorites(),        S::folder(u"travel"_qs),
                            S::album(u"trip"_qs),         S::sharedAlbum(u"family"_qs), S::album(u"unknown"_qs)};
    EXPECT_EQ(LibrarySelectionState::sidebarOrdered(items, sampleTree()), expected);
}

TEST_F(LibrarySelectionStateTest, ReconciledFocusTakesTheFirstMemberInSidebarOrder)
{
    const S march = S::timelineMonth(2024, 3);
    const S april = S::timelineMonth(2024, 4);
    const S y2023 = S::timelineYear(2023);
    const S y2024 = S::timelineYear(2024);
    const S zoo = S::album(u"zoo"_qs);
    // The rows follow one pattern: added items draw the focus to the first of them in sidebar
    // order, unless the focus is itself one of the added. With nothing added, a focus still in the
    // set stays, and a removed one gives way to the first item left. In the first row 2023, 2024
    // and April are added to March; 2024 sorts first and wins.
    const struct {
        const char* name;
        Set old;
        Set changed;
        std::optional<S> focus;
        std::optional<S> expected;
    } cases[] = {
        {"several added: the newest first", {march}, {march, y2023, y2024, april}, march, y2024},
        {"a replacement written with its focus keeps it", {march}, {y2023, y2024}, y2023, y2023},
        {"a replacement without its focus takes the first addition", {march}, {y2023, zoo}, march, y2023},
        {"the focus removed moves to the first remaining", {march, april, y2023}, {march, y2023}, april, march},
        {"another item removed keeps the focus", {march, april}, {april}, april, april},
        {"everything removed leaves no focus", {march, april}, {}, march, std::nullopt},
        {"no focus and nothing added stays without", {march, april}, {march}, std::nullopt, std::nullopt},
        {"collections after the timeline", {}, {zoo, S::favorites(), april}, std::nullopt, april},
        {"favorites before the tree", {april}, {april, zoo, S::favorites()}, april, S::favorites()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LibrarySelectionState::reconciledFocus(c.old, c.changed, c.focus, sampleTree()), c.expected);
    }
}

TEST_F(LibrarySelectionStateTest, SwitchingSectionsRestoresEachSectionsSelectionAndFocus)
{
    tree = sampleTree();
    auto state = opened();
    const S march = S::timelineMonth(2024, 3);
    const S y2023 = S::timelineYear(2023);
    // Adding 2023 moves the focus there from March.
    state->setSelectionSet({march, y2023});
    // The second write makes June 2023 the only addition and so the focus. March would come first
    // in sidebar order, so a focus worked out afresh from the set on return would be wrong and the
    // test would notice.
    state->setSelectionSet({march, y2023, S::timelineMonth(2023, 6)});
    const Set timeline = state->selectionSet();
    const std::optional<S> timelineFocus = state->focusedSelection();
    ASSERT_EQ(timelineFocus, S::timelineMonth(2023, 6));

    // The collections have no memory yet, so the first visit falls back to Favorites.
    state->setSection(LibrarySection::collections);
    EXPECT_EQ(state->selectionSet(), Set{S::favorites()});
    EXPECT_EQ(state->focusedSelection(), S::favorites());
    // Gives the collections a selection and focus that differ from that fallback, so the second
    // visit can tell memory from default.
    state->setSelectionSet({S::favorites(), S::album(u"zoo"_qs)});
    EXPECT_EQ(state->focusedSelection(), S::album(u"zoo"_qs));

    state->setSection(LibrarySection::timeline);
    EXPECT_EQ(state->selectionSet(), timeline);
    EXPECT_EQ(state->focusedSelection(), timelineFocus);

    state->setSection(LibrarySection::collections);
    EXPECT_EQ(state->selectionSet(), (Set{S::favorites(), S::album(u"zoo"_qs)}));
    EXPECT_EQ(state->focusedSelection(), S::album(u"zoo"_qs));
}

TEST_F(LibrarySelectionStateTest, EachSectionRemembersOnlyAFocusOfItsOwnAndEveryFocusChange)
{
    tree = sampleTree();
    const S march = S::timelineMonth(2024, 3);
    const S y2023 = S::timelineYear(2023);

    // The collections' memory never takes the month focused while they were shown.
    auto state = opened();
    state->setSection(LibrarySection::collections);
    // March is the one addition and takes the focus, although the collections are the section
    // shown.
    state->setSelectionSet({S::favorites(), march});
    ASSERT_EQ(state->focusedSelection(), march);
    state->setSection(LibrarySection::timeline);
    // Now the timeline is shown with a focus belonging to the collections, the same mismatch the
    // other way round.
    state->setSelectionSet({S::favorites()});
    state->setSection(LibrarySection::collections);
    EXPECT_EQ(state->selectionSet(), Set{S::favorites()});
    EXPECT_EQ(state->focusedSelection(), S::favorites());

    // An opening state without a focus: focusing its one item, the set unchanged, is remembered.
    LibrarySelectionState::Snapshot unfocused;
    unfocused.selectionSet = {march};
    // The memory deliberately disagrees with the selection: if the drill-down were not remembered,
    // coming back to the timeline would show 2023 instead of March.
    unfocused.lastTimeline = {{y2023}, y2023};
    state = make(unfocused);
    // The set is already exactly March, so only the focus changes, from none to March.
    state->drillDown(march);
    state->setSection(LibrarySection::collections);
    state->setSection(LibrarySection::timeline);
    EXPECT_EQ(state->selectionSet(), Set{march});
    EXPECT_EQ(state->focusedSelection(), march);
}

TEST_F(LibrarySelectionStateTest, AnEmptiedTimelineRestoresTheCurrentMonth)
{
    auto state = opened();
    // Clearing everything also empties what the timeline has to come back to.
    state->setSelectionSet({});
    EXPECT_EQ(state->focusedSelection(), std::nullopt);
    state->setSection(LibrarySection::collections);
    // With nothing to restore, the state asks its source for the current month, March 2024 in this
    // fixture.
    state->setSection(LibrarySection::timeline);
    EXPECT_EQ(state->selectionSet(), Set{S::timelineMonth(2024, 3)});
    EXPECT_EQ(state->focusedSelection(), S::timelineMonth(2024, 3));
}

TEST_F(LibrarySelectionStateTest, EveryFocusChangeClearsTheAssetAndIsSignpostedOnce)
{
    auto state = opened();
    const S march = S::timelineMonth(2024, 3);
    // Each step moves the focus: to the year 2024 as the addition, back to March when the year
    // goes, to Favorites with the section, then through folder, album and shared album, and at
    // last to none.
    const std::function<void()> steps[] = {
        [&] { state->setSelectionSet({march, S::timelineYear(2024)}); },
        [&] { state->setSelectionSet({march}); },
        [&] { state->setSection(LibrarySection::collections); },
        [&] { state->drillDown(S::folder(u"travel"_qs)); },
        [&] { state->drillDown(S::album(u"trip"_qs)); },
        [&] { state->drillDown(S::sharedAlbum(u"family"_qs)); },
        [&] { state->setSelectionSet({}); },
    };
    for (const auto& step : steps) {
        // An asset is selected anew before each step, otherwise only the first step could show
        // that it clears one.
        selectAnAsset();
        step();
        EXPECT_EQ(assets.asset(), std::nullopt);
    }
    // Seven steps give seven messages, so opening the state sends none, and losing the focus is
    // reported as well.
    EXPECT_EQ(signpostedKinds(),
              (QStringList{u"kind=year"_qs, u"kind=month"_qs, u"kind=favorites"_qs, u"kind=folder"_qs,
                           u"kind=album"_qs, u"kind=sharedAlbum"_qs, u"kind=none"_qs}));

    // A write that keeps the focus changes nothing it would clear.
    selectAnAsset();
    // The set was already empty and the focus already none, so the asset survives and the count
    // stays at seven.
    state->setSelectionSet({});
    EXPECT_TRUE(assets.asset());
    EXPECT_EQ(recording.signposts().size(), 7);
}

TEST_F(LibrarySelectionStateTest, ADrillDownReplacesTheSelectionWithThatItem)
{
    auto state = opened();
    // Two items are selected beforehand, so the result shows that a drill-down replaces the set
    // instead of adding to it.
    state->setSelectionSet({S::timelineYear(2024), S::timelineYear(2023)});
    state->drillDown(S::timelineMonth(2023, 5));
    EXPECT_EQ(state->selectionSet(), Set{S::timelineMonth(2023, 5)});
    EXPECT_EQ(state->focusedSelection(), S::timelineMonth(2023, 5));
    // Drilling down to nothing empties the selection and the focus together.
    state->drillDown(std::nullopt);
    EXPECT_EQ(state->selectionSet(), Set{});
    EXPECT_EQ(state->focusedSelection(), std::nullopt);
}

TEST_F(LibrarySelectionStateTest, SelectAllKeepsTheOtherSectionsItems)
{
    const S march = S::timelineMonth(2024, 3);
    const S zoo = S::album(u"zoo"_qs);
    // Select all swaps the items of the section shown for everything in it and leaves the other
    // section's items alone. Before the years have loaded there is nothing to put in, so March
    // goes and only zoo is left; the collections still offer Favorites without a tree.
    const struct {
        const char* name;
        LibrarySection section;
        bool loaded;
        QString label;
        Set expected;
        std::optional<S> focus;
    } cases[] = {
        {"years before they loaded", LibrarySection::timeline, false, u"Select All Years"_qs, {zoo}, zoo},
        {"years", LibrarySection::timeline, true, u"Select All Years"_qs,
         {zoo, S::timelineYear(2024), S::timelineYear(2023)}, S::timelineYear(2024)},
        {"collections before the tree loaded", LibrarySection::collections, false, u"Select All Collections"_qs,
         {march, S::favorites()}, S::favorites()},
        // The album inside the folder is not added of its own; its folder stands for it.
        {"collections", LibrarySection::collections, true, u"Select All Collections"_qs,
         {march, S::favorites(), S::folder(u"travel"_qs), zoo, S::sharedAlbum(u"family"_qs)}, S::favorites()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the state is opened, and read through its sources when it needs them.
        tree = c.loaded ? sampleTree() : QList<PhotoCollectionDescriptor>();
        years = c.loaded ? QList<PhotoLibraryYearCount>{{2024, 10}, {2023, 4}} : QList<PhotoLibraryYearCount>();
        auto state = opened();
        // A selection in the section shown, and one item of the other section.
        if (c.section == LibrarySection::collections) {
            state->setSection(LibrarySection::collections);
            // March and zoo both join Favorites' place here, and March, first in sidebar order,
            // takes the focus.
            state->setSelectionSet({march, zoo});
            // Dropping zoo again leaves only the timeline's March, so every collection in the
            // result must have come from the action.
            state->setSelectionSet({march});
        } else {
            state->setSelectionSet({march, zoo});
            // Writing the same set again adds nothing, so the focus stays on zoo, where the first
            // write put it.
            state->setSelectionSet({march, zoo});
        }
        // The action carries its label and is run by calling it; the label depends on the section
        // and not on whether anything has loaded.
        const SelectAllSidebarItemsAction action = state->selectAllAction();
        EXPECT_EQ(action.label, c.label);
        action();
        EXPECT_EQ(state->selectionSet(), c.expected);
        EXPECT_EQ(state->focusedSelection(), c.focus);
    }
}

} // namespace
} // namespace lv
