/*
 * Keeps a stack of a prompt label and at most one routed pane in step with the focused selection.
 * follow() maps the focus to a route: if that route is already shown, the pane just takes the new
 * item through showFocus(); otherwise the old pane goes, makeView() builds another and showFocus()
 * fills it. Year and folder panes send their drill-downs to the selection state instead of
 * changing the route themselves. The model signals of a grid pane are passed on as
 * routedContentChanged(), so that a listener can ask awaitsFirstAssets() again.
 */
#include "ui/library/librarycontentrouter.h"

#include "export/exportmanager.h"
#include "photolibrary/libraryrefreshstate.h"
#include "photolibrary/photolibrarymanager.h"
#include "ui/design/lvpalette.h"
#include "app/focusedactions.h"
#include "ui/library/collectioncontentview.h"
#include "ui/library/foldercontentview.h"
#include "ui/library/libraryselectionstate.h"
#include "ui/library/monthcontentview.h"
#include "ui/library/monthviewmodel.h"
#include "ui/library/yearcontentview.h"

#include <QLabel>
#include <QListView>

namespace lv {

namespace {

using Kind = LibrarySelection::Kind;
using TreeKind = PhotoCollectionDescriptor::Kind;

} // namespace

LibraryContentRouter::LibraryContentRouter(AppEnvironment environment, LibrarySelectionState& state,
                                           AssetSelectionModel& assets, QWidget* parent)
    : QStackedWidget(parent)
    , m_environment(std::move(environment))
    , m_state(state)
    , m_assets(assets)
    , m_prompt(new QLabel(this))
{
    m_prompt->setTextFormat(Qt::PlainText);
    m_prompt->setAlignment(Qt::AlignCenter);
    QPalette gray = m_prompt->palette();
    gray.setColor(QPalette::WindowText, LvPalette::secondary(gray));
    m_prompt->setPalette(gray);
    addWidget(m_prompt);
    connect(&m_state, &LibrarySelectionState::focusedSelectionChanged, this, &LibraryContentRouter::follow);
    connect(&m_state, &LibrarySelectionState::sectionChanged, this, &LibraryContentRouter::refreshPrompt);
    // Collections show their fallback titles until the tree is there.
    connect(&m_environment.photoLibraryManager->libraryRefresh(), &LibraryRefreshState::treeChanged, this,
            &LibraryContentRouter::retitle);
    // The state may have had a section and a focus before the connections were made, so both are
    // taken over once by hand.
    refreshPrompt();
    follow();
}

LibraryContentRouter::~LibraryContentRouter() = default;

LibraryContentRouter::Route LibraryContentRouter::route(const std::optional<LibrarySelection>& focus)
{
    if (!focus)
        return Route::prompt;
    switch (focus->kind) {
    case Kind::timelineYear:
        return Route::year;
    case Kind::timelineMonth:
        return Route::month;
    case Kind::album:
        return Route::album;
    case Kind::folder:
        return Route::folder;
    case Kind::sharedAlbum:
        return Route::sharedAlbum;
    // Favorites has no return of its own in the switch; a kind added without a case would also end
    // up on the favorites route.
    case Kind::favorites:
        break;
    }
    return Route::favorites;
}

QString LibraryContentRouter::promptText(LibrarySection section)
{
    return section == LibrarySection::collections ? QStringLiteral("Select a collection")
                                                  : QStringLiteral("Select a month");
}

std::optional<QString> LibraryContentRouter::collectionTitle(PhotoCollectionDescriptor::Kind kind,
                                                             const QString& collectionId,
                                                             const QList<PhotoCollectionDescriptor>& nodes)
{
    for (const PhotoCollectionDescriptor& node : nodes) {
        // Kind and identifier must both match, so a folder and an album with the same identifier
        // stay apart. A match with an empty title still counts as found, and callers then show the
        // empty title, not their fallback.
        if (node.kind == kind && node.localIdentifier == collectionId)
            return node.title;
        if (std::optional<QString> title = collectionTitle(kind, collectionId, node.children))
            return title;
    }
    return std::nullopt;
}

MonthContentView* LibraryContentRouter::monthView() const
{
    return m_route == Route::month ? qobject_cast<MonthContentView*>(m_view.data()) : nullptr;
}

YearContentView* LibraryContentRouter::yearView() const
{
    return m_route == Route::year ? qobject_cast<YearContentView*>(m_view.data()) : nullptr;
}

CollectionContentView* LibraryContentRouter::collectionView() const
{
    // The route is not compared here as in the other accessors, because album, shared album and
    // favorites all use this class.
    return qobject_cast<CollectionContentView*>(m_view.data());
}

FolderContentView* LibraryContentRouter::folderView() const
{
    return m_route == Route::folder ? qobject_cast<FolderContentView*>(m_view.data()) : nullptr;
}

// Null for the prompt, year and folder routes, which have no month model to observe.
const MonthViewModel* LibraryContentRouter::gridModel() const
{
    if (const MonthContentView* month = monthView())
        return &month->model();
    if (const CollectionContentView* collection = collectionView())
        return &collection->model();
    return nullptr;
}

bool LibraryContentRouter::awaitsFirstAssets() const
{
    const MonthViewModel* model = gridModel();
    // Any one of the three ends the wait. An empty album, for example, never gets assets, but its
    // complete snapshot makes this false.
    return model && model->assets().isEmpty() && !model->hasCompleteSnapshot() && !model->errorMessage();
}

// Runs once for each new pane, from the replacing branch of follow(). Calling it for a reused pane
// as well would connect the same model twice and double the signals.
void LibraryContentRouter::observeGridModel()
{
    const MonthViewModel* model = gridModel();
    if (!model)
        return;
    for (auto signal : {&MonthViewModel::assetsChanged, &MonthViewModel::hasCompleteSnapshotChanged,
                        &MonthViewModel::errorMessageChanged})
        connect(model, signal, this, &LibraryContentRouter::routedContentChanged);
}

void LibraryContentRouter::refreshPrompt()
{
    m_prompt->setText(promptText(m_state.section()));
}

void LibraryContentRouter::follow()
{
    const std::optional<LibrarySelection>& focus = m_state.focusedSelection();
    const Route next = route(focus);
    // A pane exists only for a route other than prompt, and such a route comes only from a focus,
    // so the focus has a value here. Without a focus m_view is null and the code goes on below.
    if (next == m_route && m_view) {
        showFocus(m_view, next, *focus);
        return;
    }
    if (m_view) {
        removeWidget(m_view);
        // Deleted later because the focus change may have begun in a signal of this very pane,
        // such as a drill-down, whose handler is still running.
        m_view->deleteLater();
    }
    // The route is set before the pane is observed: gridModel() goes through monthView(), which
    // compares m_route as well as m_view.
    m_route = next;
    m_view = focus ? makeView(next, *focus) : nullptr;
    if (m_view) {
        addWidget(m_view);
        // The pane gets its item before its model is observed, so signals the model sends
        // meanwhile are not passed on; the one emitted at the end stands for them.
        showFocus(m_view, next, *focus);
        observeGridModel();
    }
    setCurrentWidget(m_view ? m_view.data() : m_prompt);
    emit routedContentChanged();
}

QWidget* LibraryContentRouter::makeView(Route route, const LibrarySelection&)
{
    PhotoLibraryManager& library = *m_environment.photoLibraryManager;
    // The three collection routes build the same class, yet going from an album to Favorites still
    // makes a new pane, since follow() compares routes and not classes.
    switch (route) {
    case Route::year: {
        auto* year = new YearContentView(library, library, *m_environment.exportRecordStore,
                                         *m_environment.exportManager, *m_environment.exportDestinationManager,
                                         &m_assets, this);
        // The state is the connection's context and the only thing captured, so the handler does
        // not depend on the router.
        connect(year, &YearContentView::selectionRequested, &m_state,
                [state = &m_state](const LibrarySelection& selection) { state->drillDown(selection); });
        return year;
    }
    case Route::month:
        return new MonthContentView(library, *m_environment.exportRecordStore, *m_environment.exportManager,
                                    *m_environment.exportDestinationManager, *m_environment.clock, &m_assets, this);
    case Route::folder: {
        auto* folder = new FolderContentView(library, library, *m_environment.collectionExportRecordStore,
                                             *m_environment.exportDestinationManager, *m_environment.exportManager,
                                             *m_environment.accessibility, &m_assets, this);
        connect(folder, &FolderContentView::drillDown, &m_state,
                [state = &m_state](const LibrarySelection& selection) { state->drillDown(selection); });
        // The pane's own Ctrl+A selects its tiles while they have focus.
        folder->tiles()->setProperty(FocusedActions::kKeepsSelectAllProperty, true);
        return folder;
    }
    case Route::album:
    case Route::sharedAlbum:
    case Route::favorites:
        return new CollectionContentView(library, *m_environment.collectionExportRecordStore,
                                         *m_environment.exportDestinationManager, *m_environment.exportManager,
                                         *m_environment.clock, &m_assets, this);
    case Route::prompt:
        break;
    }
    return nullptr;
}

// `view` must have been made by makeView() for the same `route`: the casts are static and check
// nothing.
void LibraryContentRouter::showFocus(QWidget* view, Route route, const LibrarySelection& focus)
{
    switch (route) {
    case Route::year:
        static_cast<YearContentView*>(view)->setYear(focus.year);
        break;
    case Route::month:
        static_cast<MonthContentView*>(view)->setMonth(focus.year, focus.month);
        break;
    case Route::folder:
        // The generic title serves while there is no tree, or when the tree has no folder with
        // this identifier.
        static_cast<FolderContentView*>(view)->setFolder(
            focus.collectionId, collectionTitle(TreeKind::folder, focus.collectionId, tree()).value_or(QStringLiteral("Folder")));
        break;
    case Route::album:
        static_cast<CollectionContentView*>(view)->setSelection(
            focus, collectionTitle(TreeKind::album, focus.collectionId, tree()).value_or(QStringLiteral("Album")));
        break;
    case Route::sharedAlbum:
        static_cast<CollectionContentView*>(view)->setSelection(
            focus, collectionTitle(TreeKind::sharedAlbum, focus.collectionId, tree()).value_or(QStringLiteral("Shared Album")));
        break;
    case Route::favorites:
        static_cast<CollectionContentView*>(view)->setSelection(focus, QStringLiteral("Favorites"));
        break;
    case Route::prompt:
        break;
    }
}

// Hands the pane its present item once more, now with the title looked up in the new tree. Year
// and month panes take no title and just get the same values again.
void LibraryContentRouter::retitle()
{
    if (m_view && m_route != Route::prompt && m_state.focusedSelection())
        showFocus(m_view, m_route, *m_state.focusedSelection());
}

QList<PhotoCollectionDescriptor> LibraryContentRouter::tree() const
{
    // A tree not loaded yet reads as an empty list, so each title lookup fails and the caller's
    // fallback is used.
    return m_environment.photoLibraryManager->libraryRefresh().tree().value_or(QList<PhotoCollectionDescriptor>());
}

} // namespace lv
