/*
 * Decides which dirty scopes a finished run may mark as clean. A boundary opens when a run of the
 * current destination starts, collects the scopes that change meanwhile, and is consumed when the
 * run with the same context completes. A scope is cleared only if the run covered it and it did
 * not change during the run, so work that arrived late survives for the next one.
 */
#include "autoexport/autosyncreducer.h"

namespace lv {

namespace {

std::optional<AutoExportLibraryScope> fullScopeOf(ExportRunScope::Kind kind)
{
    switch (kind) {
    case ExportRunScope::Kind::timelineFullLibrary:
        return AutoExportLibraryScope::timeline;
    case ExportRunScope::Kind::favoritesFull:
        return AutoExportLibraryScope::favorites;
    case ExportRunScope::Kind::allAlbumsFull:
        return AutoExportLibraryScope::albums;
    case ExportRunScope::Kind::allSharedAlbumsFull:
        return AutoExportLibraryScope::sharedAlbums;
    // Any other kind covers no scope as a whole, so it must not clear one.
    default:
        return std::nullopt;
    }
}

} // namespace

void AutoSyncReducer::beginRunDirtyBoundary(const ExportRunContext& context, const QString& destinationId,
                                            State& state)
{
    if (state.destination.stableId != destinationId || state.invalidatedRunIds.contains(context.runId))
        return;
    // A repeated start of the same run must not replace the boundary, or the changes collected so
    // far would be lost.
    if (state.runDirtyBoundary && state.runDirtyBoundary->context.runId == context.runId)
        return;
    state.runDirtyBoundary = RunDirtyBoundary{context, destinationId, {}};
}

void AutoSyncReducer::noteChangedScope(AutoExportLibraryScope scope, const QString& destinationId, State& state)
{
    // Changes of another destination do not concern this run and are ignored.
    if (state.runDirtyBoundary && state.runDirtyBoundary->destinationId == destinationId)
        state.runDirtyBoundary->changedScopes.insert(scope);
}

QSet<AutoExportLibraryScope> AutoSyncReducer::coveredScopes(const ExportRunContext& context,
                                                            const AutoExportScopeSelection& selection)
{
    if (context.scope.kind != ExportRunScope::Kind::autoExport) {
        const auto scope = fullScopeOf(context.scope.kind);
        return scope ? QSet<AutoExportLibraryScope>{*scope} : QSet<AutoExportLibraryScope>{};
    }
    QSet<AutoExportLibraryScope> covered;
    // Only scopes selected both at the run's start and now count. A run for timeline and albums
    // covers just the timeline if albums were switched off meanwhile.
    const auto current = selection.enabledScopes();
    for (const AutoExportLibraryScope scope : context.scope.autoExportSelection.enabledScopes()) {
        if (current.contains(scope))
            covered.insert(scope);
    }
    return covered;
}

void AutoSyncReducer::clearCompletedRunDirtyScopes(const ExportRunSummary& summary, State& state, Date now,
                                                   Effects& effects)
{
    if (!state.runDirtyBoundary || state.runDirtyBoundary->context != summary.context)
        return;
    // Taken out before the result is checked, so a failed run also ends its boundary without
    // clearing anything.
    const RunDirtyBoundary boundary = *std::exchange(state.runDirtyBoundary, std::nullopt);
    // Files exported under another version selection do not satisfy the present one, so the scopes
    // stay dirty.
    if (summary.result != ExportRunResult::completed || state.destination.stableId != boundary.destinationId
        || summary.context.selection != state.versionSelection)
        return;
    const QSet<AutoExportLibraryScope> covered = coveredScopes(summary.context, state.scopeSelection);
    AutoSyncDirtyState dirty = state.dirtyStateByDestination.value(boundary.destinationId);
    bool cleared = false;
    for (const AutoExportLibraryScope scope : state.scopeSelection.enabledScopes()) {
        // If a run covered timeline and albums and albums changed meanwhile, only the timeline is
        // cleared.
        if (!covered.contains(scope) || boundary.changedScopes.contains(scope) || dirty.state(scope).isEmpty())
            continue;
        dirty.setState(ScopeDirtyState::empty(), scope);
        cleared = true;
    }
    // Nothing changed, so neither the timestamp nor the stored file needs an update.
    if (!cleared)
        return;
    dirty.lastUpdatedAt = now;
    state.dirtyStateByDestination.insert(boundary.destinationId, dirty);
    effects.append(AutoSyncEffect::PersistDirtyState{dirty, boundary.destinationId});
}

} // namespace lv
