/*
 * Checks the boundary that the reducer keeps around an automatic run, which records the scopes
 * that changed while the run was going on. A run opens it at its start, changes are noted in it,
 * and completion clears only the covered scopes that stayed unchanged. Clearing them all would
 * lose photos that arrived too late for the run. The tests call the static steps directly, except
 * the last, which sends events through the whole reducer.
 */
#include "reducerstates.h"

#include <functional>

namespace lv::test {
namespace {

using Scope = AutoExportLibraryScope;

// Two dirty scopes, so that a test can tell clearing one from clearing both.
AutoSyncDirtyState dirtyTimelineAndFavorites()
{
    AutoSyncDirtyState dirty = dirtyTimeline();
    dirty.setState({{}, true, false}, Scope::favorites);
    return dirty;
}

TEST(AutoSyncReducerBoundaries, BeginningABoundary)
{
    const ExportRunContext context = autoContext();
    State state = readyState();
    AutoSyncReducer::beginRunDirtyBoundary(context, kDestinationB, state);
    EXPECT_FALSE(state.runDirtyBoundary) << "another destination's run";

    state.invalidatedRunIds.insert(context.runId);
    AutoSyncReducer::beginRunDirtyBoundary(context, kDestinationA, state);
    EXPECT_FALSE(state.runDirtyBoundary) << "an invalidated run";

    state.invalidatedRunIds.clear();
    AutoSyncReducer::beginRunDirtyBoundary(context, kDestinationA, state);
    AutoSyncReducer::noteChangedScope(Scope::favorites, kDestinationA, state);
    // A change at B says nothing about a run for A, so albums must be missing from the set below.
    AutoSyncReducer::noteChangedScope(Scope::albums, kDestinationB, state);
    // A second start of the same run must not empty the set, or the change to favorites noted
    // above would be forgotten.
    AutoSyncReducer::beginRunDirtyBoundary(context, kDestinationA, state);
    ASSERT_TRUE(state.runDirtyBoundary);
    EXPECT_EQ(state.runDirtyBoundary->changedScopes, QSet<Scope>{Scope::favorites}) << "the same run keeps its changes";

    const ExportRunContext next = autoContext();
    AutoSyncReducer::beginRunDirtyBoundary(next, kDestinationA, state);
    // Another run begins with an empty set; the changes noted for the previous one do not carry
    // over.
    EXPECT_EQ(state.runDirtyBoundary, (AutoSyncReducer::RunDirtyBoundary{next, kDestinationA, {}}));
}

TEST(AutoSyncReducerBoundaries, CoveredScopesByRunScope)
{
    // Matters only to the automatic scope in the last row: that run had timeline, favorites and
    // shared albums, and only the timeline is also selected here. The other full runs cover their
    // scope even when it is switched off.
    const AutoExportScopeSelection current{true, false, true, false};
    const std::pair<ExportRunScope, QSet<Scope>> cases[] = {
        {ExportRunScope::timelineAssets({QStringLiteral("a")}), {}},
        {ExportRunScope::allAlbumsAssets({QStringLiteral("a")}), {}},
        {ExportRunScope::timelineFullLibrary(), {Scope::timeline}},
        {ExportRunScope::favoritesFull(), {Scope::favorites}},
        {ExportRunScope::allAlbumsFull(), {Scope::albums}},
        {ExportRunScope::allSharedAlbumsFull(), {Scope::sharedAlbums}},
        {ExportRunScope::autoExport({true, true, false, true}), {Scope::timeline}},
    };
    for (const auto& [scope, covered] : cases) {
        ExportRunContext context = autoContext();
        context.scope = scope;
        EXPECT_EQ(AutoSyncReducer::coveredScopes(context, current), covered) << toRawValue(scope.kind).toStdString();
    }
}

struct ClearingCase {
    const char* name;
    // Receives a running state with two dirty scopes and a completed summary, and changes only
    // what its case is about.
    std::function<void(State&, ExportRunSummary&)> setUp;
    bool boundaryDropped;
    AutoSyncDirtyState remaining;
    // True if exactly one effect is expected, the one that saves the remaining state; if nothing
    // was cleared, nothing is written.
    bool persisted;
};

TEST(AutoSyncReducerBoundaries, ClearingAfterARun)
{
    AutoSyncDirtyState favoritesLeft;
    favoritesLeft.setState({{}, true, false}, Scope::favorites);
    // Clearing a scope stamps the state with the time of the clearing, so the expected value needs
    // it too.
    favoritesLeft.lastUpdatedAt = kNow;
    const ClearingCase cases[] = {
        {"completed: changed favorites stay",
         [](State& s, ExportRunSummary&) { s.runDirtyBoundary->changedScopes.insert(Scope::favorites); }, true,
         favoritesLeft, true},
        {"failed clears nothing", [](State&, ExportRunSummary& summary) { summary.result = ExportRunResult::failed; },
         true, dirtyTimelineAndFavorites(), false},
        {"a timeline run while the timeline is off",
         [](State& s, ExportRunSummary& summary) {
             // The run covers the timeline, but with the timeline switched off nothing is cleared.
             s.scopeSelection = {false, true, false, false};
             summary.context.scope = ExportRunScope::timelineFullLibrary();
             // The boundary has to carry the same context as the summary; otherwise this would
             // become the case of another context, and the boundary would stay.
             s.runDirtyBoundary->context = summary.context;
         },
         true, dirtyTimelineAndFavorites(), false},
        {"another version selection",
         [](State& s, ExportRunSummary&) { s.versionSelection = ExportVersionSelection::editedWithOriginals; }, true,
         dirtyTimelineAndFavorites(), false},
        {"covered scopes already clean",
         [](State& s, ExportRunSummary&) { s.dirtyStateByDestination[kDestinationA] = AutoSyncDirtyState::empty(); },
         true, AutoSyncDirtyState::empty(), false},
        {"another context leaves the boundary",
         [](State&, ExportRunSummary& summary) { summary.context.runId = QUuid::createUuid(); }, false,
         dirtyTimelineAndFavorites(), false},
        {"no boundary", [](State& s, ExportRunSummary&) { s.runDirtyBoundary.reset(); }, true,
         dirtyTimelineAndFavorites(), false},
    };
    for (const ClearingCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ExportRunContext context = autoContext({true, true, false, false});
        State state = runningState(context);
        state.scopeSelection = {true, true, false, false};
        state.dirtyStateByDestination[kDestinationA] = dirtyTimelineAndFavorites();
        ExportRunSummary summary = summaryOf(context, ExportRunResult::completed);
        // Runs last, so that it can override anything set above.
        c.setUp(state, summary);
        Effects effects;
        AutoSyncReducer::clearCompletedRunDirtyScopes(summary, state, kNow, effects);
        // The case that starts without a boundary counts as dropped as well, since only its
        // absence is checked.
        EXPECT_EQ(!state.runDirtyBoundary, c.boundaryDropped);
        EXPECT_EQ(state.dirtyStateByDestination[kDestinationA], c.remaining);
        EXPECT_EQ(effects.size(), c.persisted ? 1 : 0);
        if (c.persisted) {
            EXPECT_EQ(effects.first(), (AutoSyncEffect{AutoSyncEffect::PersistDirtyState{c.remaining, kDestinationA}}));
        }
    }
}

TEST(AutoSyncReducerBoundaries, ChangedDestinationInvalidatesTheRun)
{
    const ExportRunContext context = autoContext();
    const State state = runningState(context);
    const auto step = reduce(state, AutoSyncEvent::DestinationChanged{availableDestination(kDestinationB)});
    EXPECT_FALSE(step.state.runDirtyBoundary);
    EXPECT_TRUE(step.state.invalidatedRunIds.contains(context.runId));

    // The run's id outlives its boundary. A late start event for the same run, even one that names
    // the new destination, is therefore refused.
    const auto restart = reduce(step.state, AutoSyncEvent::ExportRunStarted{context, kDestinationB});
    EXPECT_FALSE(restart.state.runDirtyBoundary) << "an invalidated run never opens a boundary again";
}

} // namespace
} // namespace lv::test
