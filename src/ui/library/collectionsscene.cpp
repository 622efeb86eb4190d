/*
 * Puts the sidebar beside one content pane and drives both to a fixed state that can be captured.
 * The constructor builds the pane the scene's Spec asks for and starts a timer; begin() runs from
 * that timer and from tree changes until the library, the records and the tree are ready, then
 * selects the collection once. Folder scenes go on to select all children through a second timer,
 * and a scene may also start an export. The capturing side polls isSettled(), which combines the
 * start timer, the export, the sidebar's counts and the pane's loading.
 */
#include "ui/library/collectionsscene.h"

#include "destination/exportdestinationmanager.h"
#include "export/exportmanager.h"
#include "photolibrary/libraryrefreshstate.h"
#include "photolibrary/photolibrarymanager.h"
#include "platform/async/spawn.h"
#include "records/collectionexportrecordstore.h"
#include "ui/library/assetgridmodel.h"
#include "ui/library/assetgridscrollview.h"
#include "ui/library/assetselectionmodel.h"
#include "ui/library/collectioncontentview.h"
#include "ui/library/collectionssidebarmodel.h"
#include "ui/library/collectionssidebarview.h"
#include "ui/library/foldercontentview.h"
#include "ui/library/foldertilesmodel.h"
#include "ui/library/foldertileview.h"
#include "ui/library/monthviewmodel.h"
#include "ui/library/scenesettling.h"

#include <QAction>
#include <QHBoxLayout>
#include <QSplitter>
#include <QTreeView>


#include <functional>

namespace lv {

namespace {

using Kind = PhotoCollectionDescriptor::Kind;

// Depth first, the first collection of that kind that `matches`.
std::optional<PhotoCollectionDescriptor> findCollection(const QList<PhotoCollectionDescriptor>& nodes, Kind kind,
                                                        const std::function<bool(const QString&)>& matches)
{
    // A node is tested before its children, and its children before its next sibling, so the
    // result follows the order of the tree from top to bottom.
    for (const PhotoCollectionDescriptor& node : nodes) {
        if (node.kind == kind && matches(node.title))
            return node;
        if (std::optional<PhotoCollectionDescriptor> below = findCollection(node.children, kind, matches))
            return below;
    }
    return std::nullopt;
}

// The named collection of that kind, or else the first one.
std::optional<PhotoCollectionDescriptor> findCollection(const QList<PhotoCollectionDescriptor>& nodes, Kind kind,
                                                        const QString& title)
{
    // The whole tree is searched for the title before any other collection is accepted. An "Alps"
    // album deep in a folder therefore wins over a differently named album at the top.
    if (auto named = findCollection(nodes, kind, [&title](const QString& candidate) { return candidate == title; }))
        return named;
    return findCollection(nodes, kind, [](const QString&) { return true; });
}

LibrarySelection selectionOf(const PhotoCollectionDescriptor& collection)
{
    const QString id = collection.localIdentifier.value_or(QString());
    // Whatever is not a shared album becomes an album selection, so folders must not come here;
    // begin() handles them before it calls showCollection().
    return collection.kind == Kind::sharedAlbum ? LibrarySelection::sharedAlbum(id) : LibrarySelection::album(id);
}

} // namespace

struct CollectionsScene::Spec {
    QString name;
    // The collection shown: the first of that kind with that title, or else the first of that kind.
    Kind kind = Kind::album;
    QString title;
    // Exports the shown collection as an album, provided the destination can take an export.
    bool exportsIt = false;
    // Switches the export manager to edited photos with originals before the collection is shown.
    bool withOriginals = false;
};

const QList<CollectionsScene::Spec>& CollectionsScene::specs()
{
    // Static because specs() returns a reference, and the scene holds on to its Spec for its whole
    // life.
    static const QList<Spec> table{
        {QStringLiteral("collections-sidebar"), Kind::album, QStringLiteral("Alps"), true, false},
        {QStringLiteral("album-pane"), Kind::album, QStringLiteral("Family"), false, false},
        {QStringLiteral("shared-album-pane"), Kind::sharedAlbum, QStringLiteral("Alps"), false, true},
        {QStringLiteral("folder-pane"), Kind::folder, QStringLiteral("Trips"), false, false},
    };
    return table;
}

const QStringList& CollectionsScene::names()
{
    static const QStringList names = sceneNames(specs());
    return names;
}

CollectionsScene::CollectionsScene(AppEnvironment environment, QString scene, QWidget* parent)
    : QWidget(parent)
    , m_environment(std::move(environment))
    , m_spec(sceneSpec(specs(), scene))
    , m_selection(std::make_unique<AssetSelectionModel>())
{
    // The services come from the member, since the constructor's parameter has already been moved
    // from.
    PhotoLibraryManager& manager = *m_environment.photoLibraryManager;
    CollectionExportRecordStore& records = *m_environment.collectionExportRecordStore;
    ExportManager& exports = *m_environment.exportManager;
    ExportDestinationManager& destinations = *m_environment.exportDestinationManager;
    auto* split = new QSplitter(this);
    split->setChildrenCollapsible(false);
    m_sidebar = new CollectionsSidebarView(manager, manager, records, destinations, exports,
                                           *m_environment.defaults, split);
    m_sidebar->setMinimumWidth(200);
    split->addWidget(m_sidebar);
    // One pane is created and the other pointer stays null. The rest of the class relies on this:
    // m_folderPane is set exactly when the spec's kind is folder.
    if (m_spec.kind == Kind::folder) {
        m_folderPane = new FolderContentView(manager, manager, records, destinations, exports,
                                             *m_environment.accessibility, m_selection.get(), split);
        split->addWidget(m_folderPane);
    } else {
        m_collectionPane = new CollectionContentView(manager, records, destinations, exports, *m_environment.clock,
                                                     m_selection.get(), split);
        split->addWidget(m_collectionPane);
    }
    split->setStretchFactor(0, 0);
    // Extra width goes to the pane when the window grows, while the sidebar holds its own.
    split->setStretchFactor(1, 1);
    split->setSizes({240, 4000});
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(split);

    m_export = new SceneExport(exports, {}, this);
    // A tree that finishes loading calls begin() at once instead of waiting for the next tick.
    connect(&manager.libraryRefresh(), &LibraryRefreshState::treeChanged, this, &CollectionsScene::begin);
    // The services start once the window shows; the library is read after that.
    m_start.setInterval(50);
    connect(&m_start, &QTimer::timeout, this, &CollectionsScene::begin);
    m_start.start();
    // The folder's children are all selected once they are counted.
    m_selectAll.setInterval(50);
    connect(&m_selectAll, &QTimer::timeout, this, [this] {
        // m_folderPane can be used unchecked because begin() starts this timer in folder scenes
        // and nowhere else.
        if (!m_folderPane->state().folder || m_folderPane->state().isLoadingCounts)
            return;
        // Stopped before the action runs, so the selection is made once and not repeated every 50
        // ms.
        m_selectAll.stop();
        m_folderPane->selectAllAction()->trigger();
    });
}

CollectionsScene::~CollectionsScene() = default;

// Called repeatedly until everything it needs is there; each early return up to the tree check
// leaves m_start running, so a later tick tries again.
void CollectionsScene::begin()
{
    PhotoLibraryManager& manager = *m_environment.photoLibraryManager;
    // The running timer doubles as the "not begun yet" flag. Once it is stopped, later treeChanged
    // signals return here and cannot reset the selection or start a second export.
    if (!m_start.isActive() || !manager.isAuthorized()
        || m_environment.collectionExportRecordStore->state() == RecordStoreState::loading)
        return;
    const std::optional<QList<PhotoCollectionDescriptor>>& tree = manager.libraryRefresh().tree();
    if (!tree) {
        // The task may run after the refresh state is gone; the QPointer is null by then and the
        // load is skipped.
        spawn([refresh = QPointer<LibraryRefreshState>(&manager.libraryRefresh())]() -> Task<void> {
            if (refresh)
                co_await refresh->loadTree();
        });
        return;
    }
    // From here on the scene counts as begun, and isSettled() goes on to look at the export, the
    // sidebar and the pane.
    m_start.stop();
    if (m_spec.kind == Kind::folder) {
        if (const auto folder = findCollection(*tree, Kind::folder, m_spec.title)) {
            m_sidebar->setSelectionSet({LibrarySelection::folder(folder->localIdentifier.value_or(QString()))});
            m_folderPane->setFolder(folder->localIdentifier.value_or(QString()), folder->title);
            m_selectAll.start();
        }
        return;
    }
    const std::optional<PhotoCollectionDescriptor> shown = findCollection(*tree, m_spec.kind, m_spec.title);
    if (!shown)
        return;
    // Set before the pane gets its collection, because the quality note depends on the version
    // selection as well as on the collection.
    if (m_spec.withOriginals)
        m_environment.exportManager->setVersionSelection(ExportVersionSelection::editedWithOriginals);
    // Where the destination cannot export, the collection is still shown and m_export is never
    // started.
    if (m_spec.exportsIt && m_environment.exportDestinationManager->canExport()) {
        m_environment.exportManager->startExportAlbum(shown->localIdentifier.value_or(QString()));
        m_export->start();
    }
    showCollection(*shown);
}

void CollectionsScene::showCollection(const PhotoCollectionDescriptor& collection)
{
    const LibrarySelection selection = selectionOf(collection);
    m_sidebar->setSelectionSet({selection});
    // The folders above the album open.
    for (QModelIndex row = m_sidebar->model().indexOf(selection).parent(); row.isValid(); row = row.parent())
        m_sidebar->tree()->expand(row);
    m_collectionPane->setSelection(selection, collection.title);
}

bool CollectionsScene::sidebarSettled() const
{
    const QList<PhotoCollectionDescriptor>& tree = m_sidebar->model().tree();
    // The empty check must come first, as first() needs an element. The count of the first
    // top-level entry stands for the sidebar's counts as a whole.
    return !tree.isEmpty() && m_sidebar->model().counts().contains(tree.first().id);
}

bool CollectionsScene::paneSettled() const
{
    if (m_folderPane) {
        const FolderPaneState& state = m_folderPane->state();
        if (!state.folder || state.isLoadingCounts)
            return false;
        // The children are selected by m_selectAll after counting ends, so an empty selection
        // means that step is still to come.
        if (state.selectedChildIds.isEmpty())
            return false;
        const FolderTilesModel& tiles = m_folderPane->tilesModel();
        for (int row = 0; row < tiles.rowCount(); ++row) {
            // Only album tiles are waited for, so a nested folder's tile doesn't hold up the
            // scene. An idle cover counts as pending just like a loading one; any other kind,
            // whatever the outcome, is accepted.
            const CoverTileContent::Kind cover = m_folderPane->covers().content(tiles.child(row).id).kind;
            if (tiles.child(row).kind == Kind::album
                && (cover == CoverTileContent::Kind::idle || cover == CoverTileContent::Kind::loading))
                return false;
        }
        return true;
    }
    // A grid that shows no photos is not ready, even if its model has nothing left to load.
    return !m_collectionPane->grid().visibleAssetIds().isEmpty()
        && gridPaneSettled(m_collectionPane->model(), m_collectionPane->grid());
}

bool CollectionsScene::isSettled() const
{
    // Checked first: before begin() has run its course the panes have no selection, and a running
    // export still changes the badges.
    if (m_start.isActive() || m_export->isBusy())
        return false;
    return sidebarSettled() && paneSettled();
}

} // namespace lv
