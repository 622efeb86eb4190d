/*
 * Keeps a window's sidebar selection in one snapshot: the section, the selected set, the focused
 * item and a remembered selection for each section. After construction the set and the focus
 * change through replace(), which settles the focus, updates the memory of the current section and
 * then emits. Switching the section restores that section's memory or a fallback. A moved focus or
 * a switched section also clears the selected asset. The tree, the years and the current month are
 * asked of the sources when needed and not kept here.
 */
#include "ui/library/libraryselectionstate.h"

#include "platform/core/appsignposts.h"
#include "ui/library/assetselectionmodel.h"

#include <QHash>

#include <algorithm>
#include <tuple>

namespace lv {

namespace {

using Kind = LibrarySelection::Kind;

// Numbers the tree depth first, a parent before its children. Folder F holding A and B, followed
// by C, gives F 0, A 1, B 2 and C 3. A node without an identifier gets no number but its children
// do, and a repeated identifier keeps its first number.
void addTreeOrder(const QList<PhotoCollectionDescriptor>& nodes, QHash<QString, int>& order)
{
    for (const PhotoCollectionDescriptor& node : nodes) {
        if (node.localIdentifier && !order.contains(*node.localIdentifier))
            order.insert(*node.localIdentifier, int(order.size()));
        addTreeOrder(node.children, order);
    }
}

bool ofSection(const LibrarySelection& item, LibrarySection section)
{
    return section == LibrarySection::timeline ? item.isTimeline() : item.isCollection();
}

QSet<LibrarySelection> membersOf(const QSet<LibrarySelection>& items, LibrarySection section)
{
    QSet<LibrarySelection> members;
    for (const LibrarySelection& item : items) {
        if (ofSection(item, section))
            members.insert(item);
    }
    return members;
}

} // namespace

LibrarySelectionState::LibrarySelectionState(Snapshot initial, Sources sources, AssetSelectionModel& assets,
                                             AppSignposts& signposts, QObject* parent)
    : QObject(parent)
    , m_state(std::move(initial))
    , m_sources(std::move(sources))
    , m_assets(assets)
    , m_signposts(signposts)
{
}

LibrarySelectionState::Snapshot LibrarySelectionState::initialState(
    const std::optional<ScreenshotSurfaceResolver::Surface>& surface, int year, int month)
{
    const LibrarySelection current = LibrarySelection::timelineMonth(year, month);
    Snapshot state;
    state.section = surface ? surface->section : LibrarySection::timeline;
    const LibrarySelection selection = surface ? surface->selection : current;
    state.selectionSet = {selection};
    if (surface) {
        for (const LibrarySelection& item : surface->additionalSelections)
            state.selectionSet.insert(item);
    }
    state.focusedSelection = selection;
    const PersistedSidebarSelection opened{state.selectionSet, selection};
    // Opened in Collections, the timeline still remembers the current month. Opened in the
    // timeline, the collections memory stays empty, so the first switch there falls back to
    // Favorites.
    if (state.section == LibrarySection::collections) {
        state.lastTimeline = {{current}, current};
        state.lastCollections = opened;
    } else {
        state.lastTimeline = opened;
    }
    return state;
}

QList<LibrarySelection> LibrarySelectionState::sidebarOrdered(const QSet<LibrarySelection>& items,
                                                              const QList<PhotoCollectionDescriptor>& tree)
{
    QHash<QString, int> treeOrder;
    addTreeOrder(tree, treeOrder);
    // Timeline rows: by year, newest first, the year row before its months.
    const auto key = [&treeOrder](const LibrarySelection& item) {
        // Tuples compare field by field, and the first number is the block: timeline, Favorites,
        // collections in the tree, other collections. Years and months are negated to put the
        // newest first: the row 2024 is (0, -2024, 0, 0), December (0, -2024, 1, -12) and March
        // (0, -2024, 1, -3), all ahead of 2023.
        switch (item.kind) {
        case Kind::timelineYear:
            return std::tuple(0, -item.year, 0, 0, QString());
        case Kind::timelineMonth:
            return std::tuple(0, -item.year, 1, -item.month, QString());
        case Kind::favorites:
            return std::tuple(1, 0, 0, 0, QString());
        default:
            break;
        }
        const auto found = treeOrder.constFind(item.collectionId);
        if (found != treeOrder.cend())
            return std::tuple(2, *found, 0, 0, QString());
        // A collection the tree doesn't list sorts last, by kind and identifier, so its place
        // doesn't depend on the set's hash order.
        return std::tuple(3, int(item.kind), 0, 0, item.collectionId);
    };
    QList<LibrarySelection> ordered(items.cbegin(), items.cend());
    std::ranges::sort(ordered, [&key](const LibrarySelection& a, const LibrarySelection& b) { return key(a) < key(b); });
    return ordered;
}

std::optional<LibrarySelection> LibrarySelectionState::firstMember(const QSet<LibrarySelection>& items,
                                                                   const QList<PhotoCollectionDescriptor>& tree)
{
    const QList<LibrarySelection> ordered = sidebarOrdered(items, tree);
    if (ordered.isEmpty())
        return std::nullopt;
    return ordered.first();
}

std::optional<LibrarySelection> LibrarySelectionState::reconciledFocus(const QSet<LibrarySelection>& old,
                                                                       const QSet<LibrarySelection>& changed,
                                                                       const std::optional<LibrarySelection>& focus,
                                                                       const QList<PhotoCollectionDescriptor>& tree)
{
    // The rule for the focus lies in PersistedSidebarSelection; the callback lends it the
    // sidebar's order, which a set doesn't have.
    return PersistedSidebarSelection::focus(old, changed, focus,
                                            [&tree](const QSet<LibrarySelection>& items) { return firstMember(items, tree); });
}

// Gives the kind alone, so no identifier, year or month goes into the signpost.
QString LibrarySelectionState::signpostKind(const std::optional<LibrarySelection>& focus)
{
    if (!focus)
        return QStringLiteral("none");
    switch (focus->kind) {
    case Kind::timelineYear:
        return QStringLiteral("year");
    case Kind::timelineMonth:
        return QStringLiteral("month");
    case Kind::album:
        return QStringLiteral("album");
    case Kind::folder:
        return QStringLiteral("folder");
    case Kind::sharedAlbum:
        return QStringLiteral("sharedAlbum");
    case Kind::favorites:
        break;
    }
    return QStringLiteral("favorites");
}

void LibrarySelectionState::setSection(LibrarySection section)
{
    if (section == m_state.section)
        return;
    // The section being left needs no saving, as replace() recorded its selection when it last
    // changed. The new section must be written before the restore, because rememberSelection()
    // files the selection under it.
    m_state.section = section;
    // A listener that reads the selection during this signal still finds the one from the section
    // just left.
    emit sectionChanged();
    restoreSelection(section);
    // Needed although replace() can clear the asset too, since it does so only when the focus
    // moves.
    m_assets.select(std::nullopt);
}

void LibrarySelectionState::setSelectionSet(const QSet<LibrarySelection>& selections)
{
    // Proposes the present focus again; replace() settles whether it can stay.
    replace(selections, m_state.focusedSelection);
}

void LibrarySelectionState::drillDown(const std::optional<LibrarySelection>& selection)
{
    if (selection)
        replace({*selection}, selection);
    else
        replace({}, std::nullopt);
}

void LibrarySelectionState::restoreSelection(LibrarySection section)
{
    const PersistedSidebarSelection& memory
        = section == LibrarySection::collections ? m_state.lastCollections : m_state.lastTimeline;
    // An empty memory counts as none, so a section left with nothing selected comes back with its
    // fallback.
    if (!memory.items.isEmpty()) {
        replace(memory.items, memory.focused ? memory.focused : firstMember(memory.items, m_sources.tree()));
        return;
    }
    LibrarySelection fallback = LibrarySelection::favorites();
    if (section == LibrarySection::timeline) {
        const auto [year, month] = m_sources.currentMonth();
        fallback = LibrarySelection::timelineMonth(year, month);
    }
    replace({fallback}, fallback);
}

void LibrarySelectionState::rememberSelection()
{
    const LibrarySection section = m_state.section;
    PersistedSidebarSelection memory;
    // The set may hold items of both sections, but only the current section's are remembered. In
    // the timeline, 2024 and Favorites are kept as 2024 alone, and a focus on Favorites gives way
    // to the first remaining row.
    memory.items = membersOf(m_state.selectionSet, section);
    const std::optional<LibrarySelection>& focus = m_state.focusedSelection;
    memory.focused = focus && ofSection(*focus, section) ? focus : firstMember(memory.items, m_sources.tree());
    (section == LibrarySection::timeline ? m_state.lastTimeline : m_state.lastCollections) = std::move(memory);
}

void LibrarySelectionState::selectAllYears()
{
    // Selected collections stay. The timeline part is built anew from year rows, so selected
    // months drop out.
    QSet<LibrarySelection> selections = membersOf(m_state.selectionSet, LibrarySection::collections);
    for (const PhotoLibraryYearCount& entry : m_sources.years())
        selections.insert(LibrarySelection::timelineYear(entry.year));
    setSelectionSet(selections);
}

void LibrarySelectionState::selectAllCollections()
{
    QSet<LibrarySelection> selections = membersOf(m_state.selectionSet, LibrarySection::timeline);
    selections.insert(LibrarySelection::favorites());
    // Takes only the top level: a folder with three albums adds one item, and albums selected
    // inside it before are dropped.
    for (const PhotoCollectionDescriptor& node : m_sources.tree()) {
        if (!node.localIdentifier)
            continue;
        switch (node.kind) {
        case PhotoCollectionDescriptor::Kind::album:
            selections.insert(LibrarySelection::album(*node.localIdentifier));
            break;
        case PhotoCollectionDescriptor::Kind::folder:
            selections.insert(LibrarySelection::folder(*node.localIdentifier));
            break;
        case PhotoCollectionDescriptor::Kind::sharedAlbum:
            selections.insert(LibrarySelection::sharedAlbum(*node.localIdentifier));
            break;
        case PhotoCollectionDescriptor::Kind::favorites:
            break;
        }
    }
    setSelectionSet(selections);
}

// Title and action fit the section at the time of the call, so ask again after a switch. The
// action holds this object and must not run once it is gone.
SelectAllSidebarItemsAction LibrarySelectionState::selectAllAction()
{
    if (m_state.section == LibrarySection::collections)
        return {QStringLiteral("Select All Collections"), [this] { selectAllCollections(); }};
    return {QStringLiteral("Select All Years"), [this] { selectAllYears(); }};
}

void LibrarySelectionState::replace(const QSet<LibrarySelection>& selections,
                                    const std::optional<LibrarySelection>& focus)
{
    const QSet<LibrarySelection> old = m_state.selectionSet;
    // With an unchanged set the focus is taken exactly as passed in, without the reconciling step.
    const bool setChanged = old != selections;
    // The set's own change handler decides the focus; the written focus is what it sees.
    const std::optional<LibrarySelection> reconciled
        = setChanged ? reconciledFocus(old, selections, focus, m_sources.tree()) : focus;
    const bool focusMoved = reconciled != m_state.focusedSelection;
    // Set, focus and memory are all written before the first signal, so a listener doesn't see the
    // new set with the old focus.
    m_state.selectionSet = selections;
    m_state.focusedSelection = reconciled;
    // During a restore, selections refers to the very memory that rememberSelection() overwrites,
    // so it must not be read after this call.
    if (setChanged || focusMoved)
        rememberSelection();
    if (setChanged)
        emit selectionSetChanged();
    if (focusMoved)
        focusChanged();
}

void LibrarySelectionState::focusChanged()
{
    // Cleared before the signal, so listeners don't find an asset chosen under the previous focus.
    m_assets.select(std::nullopt);
    m_signposts.selectionChanged(signpostKind(m_state.focusedSelection));
    emit focusedSelectionChanged();
}

} // namespace lv
