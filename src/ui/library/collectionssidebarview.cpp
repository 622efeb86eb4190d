/*
 * Shows the collections model in a tree view and keeps three things in step with it: the loaded
 * data, the open folders and the selection. Whatever should cause a reload goes into one key
 * string, and refreshKey hands it to m_loadingTask, whose work is refreshTreeAndCounts and then
 * loadCollectionCounts. A model reset wipes the view's expansion and selection, so both are held
 * here, as folder ids and selection values, and put back by showSelection. Changes flow the other
 * way through followListSelection, with m_showingSelection marking those the view makes itself.
 */
#include "ui/library/collectionssidebarview.h"

#include "destination/exportdestinationmanager.h"
#include "export/exportmanager.h"
#include "photolibrary/libraryrefreshstate.h"
#include "photolibrary/photolibrarymanager.h"
#include "platform/async/cancellation.h"
#include "records/collectionexportrecordstore.h"
#include "ui/design/symbolview.h"
#include "ui/library/collectionssidebarcounts.h"
#include "ui/library/collectionssidebardelegate.h"
#include "ui/library/collectionssidebarmodel.h"
#include "ui/library/sharedalbumshintsection.h"

#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace lv {

namespace {

// Builds the row with its parent as owner and hands the button back through `retry`, so the
// constructor can connect it. The row's visibility is left to refreshErrorRow.
QWidget* makeErrorRow(QWidget* parent, QPushButton*& retry)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->addWidget(new SymbolView(QStringLiteral("exclamationmark.triangle"), 14, row));
    auto* text = new QLabel(QStringLiteral("Couldn't load albums from Photos"), row);
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    layout->addWidget(text, 1);
    retry = new QPushButton(QStringLiteral("Retry"), row);
    retry->setFlat(true);
    retry->setObjectName(QStringLiteral("collections-tree-retry"));
    layout->addWidget(retry);
    return row;
}

} // namespace

CollectionsSidebarView::CollectionsSidebarView(PhotoLibraryManager& manager, PhotoLibraryService& service,
                                               CollectionExportRecordStore& records,
                                               ExportDestinationManager& destinations, ExportManager& exports,
                                               UserDefaults& defaults, QWidget* parent)
    : QWidget(parent)
    , m_manager(manager)
    , m_service(service)
    , m_records(records)
    , m_destinations(destinations)
    , m_exports(exports)
    , m_model(new CollectionsSidebarModel(records, this))
    , m_tree(new QTreeView(this))
    , m_errorRow(nullptr)
    , m_hint(new SharedAlbumsHintSection(defaults, this))
    , m_loadingTask(this, [self = QPointer<CollectionsSidebarView>(this)](QString) {
        // The work gets a QPointer, not `this`, because it may resume after the view is gone. The
        // key passed in is ignored: it only tells runs apart, and the current state is read from
        // the view.
        return refreshTreeAndCounts(self);
    })
{
    QPushButton* retryButton = nullptr;
    m_errorRow = makeErrorRow(this, retryButton);
    connect(retryButton, &QPushButton::clicked, this, &CollectionsSidebarView::retry);

    m_tree->setModel(m_model);
    m_tree->setHeaderHidden(true);
    m_tree->setRootIsDecorated(false);
    m_tree->setIndentation(12);
    m_tree->setItemsExpandable(true);
    m_tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tree->setFrameShape(QFrame::NoFrame);
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    m_tree->setItemDelegate(new CollectionsSidebarDelegate(m_tree));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(m_errorRow);
    layout->addWidget(m_tree, 1);
    layout->addWidget(m_hint);

    // Records folders the user opens, and those showSelection opens. Headers have no descriptor
    // and are not recorded.
    connect(m_tree, &QTreeView::expanded, this, [this](const QModelIndex& index) {
        if (const PhotoCollectionDescriptor* folder = m_model->descriptor(index))
            m_expandedFolders.insert(folder->id);
    });
    // A collapsed folder is forgotten, so a later reset leaves it closed. A collapsed header is
    // opened again at once, which keeps the sections permanently open.
    connect(m_tree, &QTreeView::collapsed, this, [this](const QModelIndex& index) {
        if (const PhotoCollectionDescriptor* folder = m_model->descriptor(index))
            m_expandedFolders.remove(folder->id);
        else
            m_tree->expand(index);
    });
    connect(m_tree, &QWidget::customContextMenuRequested, this, &CollectionsSidebarView::showContextMenu);
    // Must come after setModel, which gives the view a new selection model; a connection made
    // earlier would be to none or to the wrong one.
    connect(m_tree->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &CollectionsSidebarView::followListSelection);
    // Connected after setModel, so the view's own reset handling runs first and showSelection
    // restores expansion and selection on the cleared view.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        m_hint->setWanted(!m_model->hasSharedAlbums());
        showSelection();
    });

    LibraryRefreshState& refresh = manager.libraryRefresh();
    connect(&manager, &PhotoLibraryManager::isAuthorizedChanged, this, &CollectionsSidebarView::refreshKey);
    connect(&manager, &PhotoLibraryManager::isAuthorizedChanged, this, &CollectionsSidebarView::refreshErrorRow);
    connect(&refresh, &LibraryRefreshState::revisionChanged, this, &CollectionsSidebarView::refreshKey);
    connect(&refresh, &LibraryRefreshState::treeLoadFailedChanged, this, &CollectionsSidebarView::refreshErrorRow);
    // The model filled itself in its constructor, before the modelReset connection existed, so the
    // hint and the open sections are set once by hand. The first key comes last, when everything
    // the loading touches is in place.
    m_hint->setWanted(!m_model->hasSharedAlbums());
    showSelection();
    refreshErrorRow();
    refreshKey();
}

CollectionsSidebarView::~CollectionsSidebarView() = default;

// Joins all inputs of a load, so a change in one of them changes the key. At revision 5 the key is
// "true|5|0|counting"; after Retry it is "true|5|1|counting", and with counts held
// "true|5|1|held".
QString CollectionsSidebarView::loadingTaskKey() const
{
    return QStringLiteral("%1|%2|%3|%4")
        .arg(m_manager.isAuthorized() ? QStringLiteral("true") : QStringLiteral("false"))
        .arg(m_manager.libraryRefresh().revision())
        .arg(m_treeRetryToken)
        .arg(m_countsHeld ? QStringLiteral("held") : QStringLiteral("counting"));
}

// The hold is part of the key, so releasing it goes through the whole loading again: first the
// tree, then the counts.
void CollectionsSidebarView::setCountsHeld(bool held)
{
    m_countsHeld = held;
    refreshKey();
}

void CollectionsSidebarView::refreshKey()
{
    m_loadingTask.setKey(loadingTaskKey());
}

// Neither authorization nor revision changes when the user asks again, so the token is raised to
// make the key differ.
void CollectionsSidebarView::retry()
{
    ++m_treeRetryToken;
    refreshKey();
}

// Without authorization a failed load is expected, so the row shows only when access was given and
// the tree still didn't load.
void CollectionsSidebarView::refreshErrorRow()
{
    m_errorRow->setVisible(m_manager.isAuthorized() && m_manager.libraryRefresh().treeLoadFailed());
}

Task<void> CollectionsSidebarView::refreshTreeAndCounts(QPointer<CollectionsSidebarView> self)
{
    if (!self)
        co_return;
    PhotoLibraryManager& manager = self->m_manager;
    // Taken before the first wait, so that a library change during loading can be noticed
    // afterwards.
    const qint64 startRevision = manager.libraryRevision();
    Task<void> loading = manager.libraryRefresh().loadTree();
    co_await std::move(loading);
    // Three things can happen during the wait: the view is destroyed, the run is cancelled, or the
    // library changes. If loading began at revision 7 and the library is now at 8, the result is
    // dropped. `self` is tested first, as nothing of the view may be touched without it.
    if (!self || (co_await isCancelled()) || manager.libraryRevision() != startRevision)
        co_return;
    // With no tree available the list is empty, and the model then shows just its Favorites
    // section.
    const QList<PhotoCollectionDescriptor> loaded
        = manager.libraryRefresh().tree().value_or(QList<PhotoCollectionDescriptor>());
    // Favorites keeps a status even when the library's tree has no node for it.
    QList<PhotoCollectionDescriptor> descriptors{CollectionsSidebarModel::favoritesDescriptor(self->m_model->tree())};
    descriptors.append(loaded);
    // The record store gets the descriptors before the model gets the tree, because setTree
    // rebuilds the rows and asks the store for the status of each one.
    self->m_records.setSidebarDescriptors(descriptors);
    self->m_model->setTree(loaded);
    // Read after the load, so a hold set in the meantime still keeps the counts back.
    if (self->m_countsHeld)
        co_return;
    Task<void> counting = loadCollectionCounts(self, startRevision);
    co_await std::move(counting);
}

Task<void> CollectionsSidebarView::loadCollectionCounts(QPointer<CollectionsSidebarView> self, qint64 startRevision)
{
    // A copy, used both for the requests and for the folder counts below, so the two agree even if
    // the model's tree is replaced during the wait.
    const QList<PhotoCollectionDescriptor> tree = self->m_model->tree();
    QList<CollectionCountRequest> requests{
        {CollectionsSidebarModel::favoritesDescriptor(tree).id, PhotoFetchScope::favorites()}};
    CollectionsSidebarCounts::collectCountRequests(tree, requests);
    PhotoLibraryManager& manager = self->m_manager;
    Task<QHash<QString, qint64>> counting = CollectionsSidebarCounts::count(self->m_service, requests);
    const QHash<QString, qint64> counted = co_await std::move(counting);
    if (!self || (co_await isCancelled()) || manager.libraryRevision() != startRevision)
        co_return;
    // New counts are merged with those the model has at this moment, and the folders are worked
    // out on the merged map, not on the fresh results alone. The model gets everything in one
    // call, so rows change once.
    QHash<QString, qint64> merged = CollectionsSidebarCounts::mergedCounts(requests, counted, self->m_model->counts());
    CollectionsSidebarCounts::aggregateFolderCounts(tree, merged);
    self->m_model->setCounts(merged);
}

// Takes a selection from outside. The equality test also ends the loop that would arise if a
// listener passed the emitted set straight back.
void CollectionsSidebarView::setSelectionSet(const QSet<LibrarySelection>& selections)
{
    if (m_selectionSet == selections)
        return;
    // A collection opened from elsewhere (the folder pane) shows as a selected row: its folders open.
    for (const LibrarySelection& selection : selections) {
        // Only newly added collections open their folders. If the user closed a folder around an
        // album that is still selected, adding another selection doesn't open it again.
        if (selection.isCollection() && !m_selectionSet.contains(selection))
            openFoldersAbove(m_model->indexOf(selection));
    }
    m_selectionSet = selections;
    showSelection();
    emit selectionSetChanged(m_selectionSet);
}

// Only records the folder ids; showSelection does the opening. It starts at the parent, so a
// selected folder isn't opened itself, and an invalid index records nothing.
void CollectionsSidebarView::openFoldersAbove(const QModelIndex& index)
{
    for (QModelIndex parent = index.parent(); parent.isValid(); parent = parent.parent()) {
        if (const PhotoCollectionDescriptor* folder = m_model->descriptor(parent))
            m_expandedFolders.insert(folder->id);
    }
}

// Brings the view in line with m_expandedFolders and m_selectionSet. Ids and selections without a
// row are passed over but kept, so a folder or album that is missing from one tree is open or
// selected again when a later tree has it.
void CollectionsSidebarView::showSelection()
{
    for (const QModelIndex& section : m_model->sectionIndexes())
        m_tree->setExpanded(section, true);
    for (const QString& folder : std::as_const(m_expandedFolders)) {
        const QModelIndex index = m_model->indexOfId(folder);
        if (index.isValid())
            m_tree->setExpanded(index, true);
    }
    QItemSelection rows;
    for (const LibrarySelection& selection : std::as_const(m_selectionSet)) {
        const QModelIndex index = selection.isCollection() ? m_model->indexOf(selection) : QModelIndex();
        if (index.isValid())
            rows.select(index, index);
    }
    // select() emits selectionChanged before it returns. Without the flag followListSelection
    // would rebuild the set from the visible rows, and a selected album whose row isn't loaded yet
    // would be lost from it.
    m_showingSelection = true;
    m_tree->selectionModel()->select(rows, QItemSelectionModel::ClearAndSelect);
    m_showingSelection = false;
}

// Builds the set anew after the user changes the list: timeline selections are carried over,
// collections come from the rows selected now. Section headers can't contribute, as selection()
// gives none for them.
void CollectionsSidebarView::followListSelection()
{
    if (m_showingSelection)
        return;
    QSet<LibrarySelection> selections;
    // The timeline section's selections stay as they are.
    for (const LibrarySelection& selection : std::as_const(m_selectionSet)) {
        if (selection.isTimeline())
            selections.insert(selection);
    }
    for (const QModelIndex& index : m_tree->selectionModel()->selectedIndexes()) {
        if (const std::optional<LibrarySelection> selection = m_model->selection(index))
            selections.insert(*selection);
    }
    if (selections == m_selectionSet)
        return;
    m_selectionSet = selections;
    emit selectionSetChanged(m_selectionSet);
}

int CollectionsSidebarView::multiSelectionCount() const
{
    return int(std::ranges::count_if(m_selectionSet, [](const LibrarySelection& selection) {
        return selection.isCollection();
    }));
}

// Returns null for anything but a folder's row, an invalid index included.
QMenu* CollectionsSidebarView::folderMenu(const QModelIndex& index)
{
    const PhotoCollectionDescriptor* folder = m_model->descriptor(index);
    if (!folder || folder->kind != PhotoCollectionDescriptor::Kind::folder)
        return nullptr;
    const int count = multiSelectionCount();
    const std::optional<QString> id = folder->localIdentifier;
    // The menu acts on the whole selection only if the clicked folder belongs to it. With two
    // albums and folder F selected, F offers "Export 3 Items", while an unselected folder G offers
    // "Export Folder" for itself alone.
    const bool inMultiSelection = count >= 2 && m_selectionSet.contains(LibrarySelection::folder(id.value_or(QString())));
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("collections-folder-menu"));
    QAction* item = nullptr;
    if (inMultiSelection) {
        item = menu->addAction(QStringLiteral("Export %1 Items").arg(count));
        connect(item, &QAction::triggered, this, [this] {
            // The set is read when the action fires. Timeline selections are left out, just as
            // they are in the count on the label.
            QSet<LibrarySelection> collections;
            for (const LibrarySelection& selection : std::as_const(m_selectionSet)) {
                if (selection.isCollection())
                    collections.insert(selection);
            }
            m_exports.startExportCollectionsSelection(collections);
        });
    } else {
        item = menu->addAction(QStringLiteral("Export Folder"));
        // Captures the identifier by value, since `folder` points into the model's nodes and a
        // rebuild while the menu is open would leave it dangling.
        connect(item, &QAction::triggered, this, [this, id] {
            if (id)
                m_exports.startExportFolder(*id);
        });
    }
    const bool hasAlbums = !PhotoCollectionDescriptor::albumIdentifiers(folder->children).isEmpty();
    // A lone folder needs an identifier and at least one album to export. For a multiple selection
    // this doesn't apply, because other items may have something to export. The enabled state is
    // worked out once, when the menu is built.
    const bool folderBlocked = !inMultiSelection && (!id || !hasAlbums);
    item->setEnabled(!folderBlocked && m_destinations.canExport() && m_records.state() == RecordStoreState::ready
                     && !m_exports.hasExportWork());
    return menu;
}

void CollectionsSidebarView::showContextMenu(const QPoint& position)
{
    QMenu* menu = folderMenu(m_tree->indexAt(position));
    if (!menu)
        return;
    // popup() returns while the menu is still open, so the menu has to outlive this function and
    // is deleted when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(m_tree->viewport()->mapToGlobal(position));
}

} // namespace lv
