/*
 * Shows one folder of the library as a pane and starts the export of its albums. A keyed task
 * fills the pane's state in two stages, first the folder from the collection tree, then the photo
 * counts, while clicks, shortcuts and the context menu change the selection in that same state.
 * After a change refresh() derives the summary, symbol, tiles and button from the state and the
 * export records; changes in export work or availability reach only refreshButton(). The task's
 * key joins folder, library revision and tree failure, so a change in one of them asks for a new
 * load.
 */
#include "ui/library/foldercontentview.h"

#include "destination/exportdestinationmanager.h"
#include "export/exportmanager.h"
#include "photolibrary/libraryrefreshstate.h"
#include "photolibrary/photolibrarymanager.h"
#include "platform/async/cancellation.h"
#include "records/collectionexportrecordstore.h"
#include "ui/design/covertilehover.h"
#include "ui/design/lvpalette.h"
#include "ui/design/symbolview.h"
#include "ui/design/typography.h"
#include "ui/export/autosyncawareexportbutton.h"
#include "ui/library/assetselectionmodel.h"
#include "ui/library/collectioncontentpresentation.h"
#include "ui/library/contentpanelayout.h"
#include "ui/library/covertilegrid.h"
#include "ui/library/foldertiledelegate.h"
#include "ui/library/foldertilesmodel.h"
#include "ui/library/foldertileview.h"
#include "ui/library/sidebarbadgepainter.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QHideEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QStackedWidget>
#include <QVBoxLayout>


namespace lv {

namespace {

constexpr int kColumnSpacing = 16;
constexpr int kRowSpacing = 20;

QLabel* secondaryLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QPalette secondary = label->palette();
    secondary.setColor(QPalette::WindowText, LvPalette::secondary(label->palette()));
    label->setPalette(secondary);
    return label;
}

QWidget* makeLoading(QWidget* parent)
{
    auto* loading = new QWidget(parent);
    auto* layout = new QVBoxLayout(loading);
    layout->addStretch();
    auto* spinner = new QProgressBar(loading);
    // An empty range turns the progress bar into a busy indicator without a percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedWidth(60);
    layout->addWidget(spinner, 0, Qt::AlignCenter);
    layout->addWidget(secondaryLabel(QStringLiteral("Loading\u2026"), loading), 0, Qt::AlignCenter);
    layout->addStretch();
    return loading;
}

} // namespace

// Fields are initialised in the header's order of declaration, and some need earlier ones: the
// model takes the state and the covers, and the tiles, the empty label and the loading page take
// m_content as parent. Moving those declarations would hand over unset pointers.
FolderContentView::FolderContentView(PhotoLibraryManager& manager, PhotoLibraryService& service,
                                     CollectionExportRecordStore& records, ExportDestinationManager& destinations,
                                     ExportManager& exports, const AccessibilitySettings& accessibility,
                                     AssetSelectionModel* selection, QWidget* parent)
    : QWidget(parent)
    , m_manager(manager)
    , m_service(service)
    , m_records(records)
    , m_destinations(destinations)
    , m_exports(exports)
    , m_assetSelection(selection)
    , m_covers(new FolderTileCovers(service, this))
    , m_tilesModel(new FolderTilesModel(m_state, records, *m_covers, this))
    , m_hover(new CoverTileHover(accessibility, this))
    , m_title(contentPaneTitle(this))
    , m_summarySymbol(new SymbolView(QStringLiteral("circle"), 14, this))
    , m_summary(secondaryLabel(QString(), this))
    , m_button(new AutoSyncAwareExportButton(exports, QStringLiteral("Export Folder"),
                                             [this] { exportFolderSelection(); }, this))
    , m_content(new QStackedWidget(this))
    , m_tiles(new CoverTileGridView(m_content))
    , m_empty(secondaryLabel(QStringLiteral("This folder is empty"), m_content))
    , m_loading(makeLoading(m_content))
    , m_selectAll(new QAction(QStringLiteral("Select All"), this))
    , m_clearSelection(new QAction(QStringLiteral("Clear Selection"), this))
    , m_folderTask(this, [self = QPointer<FolderContentView>(this)](QString) {
        // The key passed in goes unused; the folder is read from the view as the task starts. With
        // the view gone, the empty identifier doesn't matter, as the load returns at once on a
        // null view.
        return loadFolderContent(self, self ? self->m_folderId : QString());
    })
{
    m_title->setWordWrap(true);
    m_summary->setFont(Typography::font(Typography::Style::subheadline));
    m_empty->setAlignment(Qt::AlignCenter);

    m_tiles->setModel(m_tilesModel);
    m_tiles->setItemDelegate(new FolderTileDelegate(*m_hover, m_tiles));
    setUpCoverTileGrid(m_tiles, CoverTileStyle::collection, kColumnSpacing, kRowSpacing);
    m_tiles->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_tiles->setContextMenuPolicy(Qt::CustomContextMenu);
    // Without tracking, moves arrive only while a mouse button is held, and hovering would go
    // unnoticed. They are delivered to the viewport, not to the list view, so the filter is
    // installed there.
    m_tiles->setMouseTracking(true);
    m_tiles->viewport()->installEventFilter(this);
    m_tilesModel->setDisplayScale(devicePixelRatioF());
    m_content->addWidget(m_loading);
    m_content->addWidget(m_empty);
    m_content->addWidget(m_tiles);
    connect(m_tiles, &QListView::clicked, this, &FolderContentView::handleTileClick);
    connect(m_tiles, &QWidget::customContextMenuRequested, this, &FolderContentView::showContextMenu);
    connect(m_hover, &CoverTileHover::changed, m_tiles->viewport(), qOverload<>(&QWidget::update));

    // Beats the window's Ctrl+A while the focus is inside the pane.
    m_selectAll->setShortcut(QKeySequence::SelectAll);
    m_selectAll->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    m_clearSelection->setShortcut(Qt::Key_Escape);
    m_clearSelection->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // A shortcut works only once its action belongs to a widget; the context set above then limits
    // it to focus in the pane or its children.
    addAction(m_selectAll);
    addAction(m_clearSelection);
    connect(m_selectAll, &QAction::triggered, this, [this] {
        m_state.selectAllChildren();
        refresh();
    });
    connect(m_clearSelection, &QAction::triggered, this, [this] {
        m_state.clearChildSelection();
        refresh();
    });
    setFocusPolicy(Qt::StrongFocus);

    layOutContentPane(*this, {.title = m_title,
                              .symbol = m_summarySymbol,
                              .summary = m_summary,
                              .button = m_button,
                              .content = {m_content}});

    LibraryRefreshState& library = manager.libraryRefresh();
    // A new revision or a tree failure changes the task's key and so loads the folder again.
    // Record changes alter only the exported numbers, for which a refresh from the state at hand
    // is enough.
    connect(&library, &LibraryRefreshState::revisionChanged, this, &FolderContentView::refreshKey);
    connect(&library, &LibraryRefreshState::treeLoadFailedChanged, this, &FolderContentView::refreshKey);
    connect(&records, &RecordStoreBase::mutationCounterChanged, this, &FolderContentView::refresh);
    connect(&records, &RecordStoreBase::configurationPendingChanged, this, &FolderContentView::refresh);
    whenCollectionExportAvailabilityMayChange(this, destinations, records, [this] { refreshButton(); });
    for (auto signal : {&ExportManager::isRunningChanged, &ExportManager::queueCountChanged,
                        &ExportManager::isPreparingExportChanged})
        connect(&exports, signal, this, &FolderContentView::refreshButton);
    refresh();
}

FolderContentView::~FolderContentView() = default;

void FolderContentView::setFolder(const QString& folderId, const QString& title)
{
    m_title->setText(title);
    // Stored before refreshKey(), which builds the key from it, and read again by the task when it
    // starts.
    m_folderId = folderId;
    refreshKey();
}

QString FolderContentView::title() const
{
    return m_title->text();
}

QString FolderContentView::summaryText() const
{
    return m_summary->text();
}

QString FolderContentView::summarySymbol() const
{
    return m_summarySymbol->symbol();
}

QString FolderContentView::placeholderText() const
{
    if (m_content->currentWidget() == m_empty)
        return m_empty->text();
    return m_content->currentWidget() == m_loading ? QStringLiteral("Loading\u2026") : QString();
}

ManualExportAvailability FolderContentView::availability() const
{
    return manualExportAvailability(m_destinations.canExport(), m_records.state());
}

QString FolderContentView::folderTaskKey() const
{
    const LibraryRefreshState& refresh = m_manager.libraryRefresh();
    // Folder F1 at revision 7 gives F1|7|false. A tree load failing at the same revision gives
    // F1|7|true, a different key.
    return m_folderId + u'|' + QString::number(refresh.revision()) + u'|'
        + (refresh.treeLoadFailed() ? QStringLiteral("true") : QStringLiteral("false"));
}

void FolderContentView::refreshKey()
{
    // Library signals can arrive before the first setFolder(); the null identifier keeps the task
    // from starting for no folder. An empty identifier that isn't null passes.
    if (!m_folderId.isNull())
        m_folderTask.setKey(folderTaskKey());
}

bool FolderContentView::selectAllHasFocus() const
{
    const QWidget* focus = QApplication::focusWidget();
    // Without a focus widget, as when another application is active, the answer is false.
    return focus && (focus == this || isAncestorOf(focus));
}

void FolderContentView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Cleared here because a hidden viewport can't be counted on to report the mouse leaving.
    m_hover->setHovered({});
    // A hide by the window system, such as minimising, leaves the cover requests running; a hide
    // from within the program cancels them.
    if (!event->spontaneous())
        m_covers->cancelAll();
}

bool FolderContentView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_tiles->viewport()) {
        if (event->type() == QEvent::MouseMove)
            m_hover->setHovered(m_tiles->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint()));
        else if (event->type() == QEvent::Leave)
            m_hover->setHovered({});
    }
    // The filter only observes: the base class lets the event through, so the list still handles
    // its own mouse events. A move between tiles yields an invalid index, which clears the hover.
    return QWidget::eventFilter(watched, event);
}

// Static, with a guarded pointer and the identifier by value, because the view can be destroyed
// while the coroutine is suspended. After each long wait it checks the view, the cancellation and
// the revision before it touches the state.
Task<void> FolderContentView::loadFolderContent(QPointer<FolderContentView> self, QString folderId)
{
    if (!self)
        co_return;
    PhotoLibraryManager& manager = self->m_manager;
    const qint64 treeRevision = manager.libraryRevision();
    Task<void> loadingTree = manager.libraryRefresh().loadTree();
    co_await std::move(loadingTree);
    // The view is tested first, so nothing of it is used once it is gone. A revision that moved
    // during the load makes this tree outdated; the changed key calls for another run.
    if (!self || (co_await isCancelled()) || manager.libraryRevision() != treeRevision)
        co_return;
    // A tree that isn't there counts as an empty list, in which the folder is not found.
    const QList<PhotoCollectionDescriptor> tree = manager.libraryRefresh().tree().value_or(QList<PhotoCollectionDescriptor>());
    self->m_state.setFolder(PhotoCollectionDescriptor::folder(folderId, tree));
    // A folder not found leaves the loading page up, since refreshContent() shows it whenever the
    // state has no folder. Clearing the flag keeps the summary from claiming that photos are being
    // counted.
    if (!self->m_state.folder) {
        self->m_state.isLoadingCounts = false;
        self->refresh();
        co_return;
    }
    // Refreshing before the count puts the tiles on screen at once. Counts of an earlier run stay
    // in the state until the new ones replace them below.
    self->m_state.isLoadingCounts = true;
    self->refresh();
    const qint64 countRevision = manager.libraryRevision();
    Task<QHash<QString, qint64>> counting = childCounts(self->m_service, self->m_state.folder->children);
    QHash<QString, qint64> counts = co_await std::move(counting);
    // Counts from a library that changed meanwhile are dropped whole. The loading flag then stays
    // set, for a later run to clear.
    if (!self || (co_await isCancelled()) || manager.libraryRevision() != countRevision)
        co_return;
    self->m_state.countsByDescriptorId = std::move(counts);
    self->m_state.isLoadingCounts = false;
    self->refresh();
}

// Counts one child after another, going down into sub-folders, and returns one flat table keyed by
// descriptor identifier. The list is taken by value so that it survives the waits even if the
// pane's folder is replaced meanwhile; the service is a reference and must outlive the task.
Task<QHash<QString, qint64>> FolderContentView::childCounts(PhotoLibraryService& service,
                                                           QList<PhotoCollectionDescriptor> children)
{
    QHash<QString, qint64> counts;
    for (const PhotoCollectionDescriptor& child : std::as_const(children)) {
        // An album without a local identifier gets no entry, which photoCount() reports as
        // unknown, not as zero.
        if (child.kind == PhotoCollectionDescriptor::Kind::album && child.localIdentifier) {
            qint64 count = 0;
            // Caught per album, so one failure leaves the other counts intact, and the failed
            // album still gets an entry of 0.
            try {
                const PhotoFetchScope album = PhotoFetchScope::album(*child.localIdentifier);
                Task<qint64> counting = service.cachedAssetCount(album);
                count = co_await std::move(counting);
            } catch (const std::exception&) {
                // A failed count counts as no photos.
            }
            counts.insert(child.id, count);
        } else if (child.kind == PhotoCollectionDescriptor::Kind::folder) {
            Task<QHash<QString, qint64>> nested = childCounts(service, child.children);
            counts.insert(co_await std::move(nested));
            // Adds up the album entries alone, because the nested table also holds sums for
            // sub-folders. An album of 3 beside a sub-folder whose one album has 4 gives the
            // entries 3, 4 and 4; the sum must be 7, not 11.
            qint64 sum = 0;
            for (const QString& album : PhotoCollectionDescriptor::albumIdentifiers(child.children))
                sum += counts.value(QStringLiteral("album:") + album, 0);
            counts.insert(child.id, sum);
        }
    }
    co_return counts;
}

void FolderContentView::handleTileClick(const QModelIndex& index)
{
    if (!index.isValid())
        return;
    const std::optional<LibrarySelection> opened = m_state.handleTileClick(
        m_tilesModel->child(index.row()), FolderPaneState::clickKind(QGuiApplication::keyboardModifiers()));
    // The pane is brought up to date before drillDown goes out, since its receiver may give the
    // pane another folder.
    refresh();
    // Toggling and extending leave the selected photo alone; a plain click drops it, even on a
    // child that can't be opened.
    if (FolderPaneState::clickKind(QGuiApplication::keyboardModifiers()) != FolderPaneState::Click::open)
        return;
    if (m_assetSelection)
        m_assetSelection->select(std::nullopt);
    if (opened)
        emit drillDown(*opened);
}

QMenu* FolderContentView::contextMenu(int row)
{
    const PhotoCollectionDescriptor child = m_tilesModel->child(row);
    // Title and enabled state are fixed as the menu is built, whereas the albums to export are
    // worked out again when the item is triggered.
    const qsizetype albums = m_state.contextMenuAlbums(child.id).size();
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("folder-tile-menu"));
    QAction* item = menu->addAction(FolderPaneState::tileMenuTitle(albums, child));
    item->setEnabled(albums > 0 && availability() == ManualExportAvailability::available);
    // A plain start, no Auto Export question: the albums join the running queue.
    connect(item, &QAction::triggered, this, [this, id = child.id] {
        // This can move the selection to the clicked child, hence the refresh even when there is
        // nothing to export. Opening the menu alone leaves the selection as it is.
        const QStringList albums = m_state.takeContextMenuExport(id);
        refresh();
        if (!albums.isEmpty())
            m_exports.startExportAlbums(albums);
    });
    return menu;
}

void FolderContentView::showContextMenu(const QPoint& position)
{
    const QModelIndex index = m_tiles->indexAt(position);
    if (!index.isValid())
        return;
    QMenu* menu = contextMenu(index.row());
    // The menu is a child of the pane, so without this each closed menu would stay alive as long
    // as the pane does.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(m_tiles->viewport()->mapToGlobal(position));
}

void FolderContentView::exportFolderSelection()
{
    // Without a selection the folder goes by its identifier, which works even before it has been
    // found in the tree. With one, only the albums of the selected children are exported.
    if (m_state.selectedChildIds.isEmpty())
        m_exports.startExportFolder(m_folderId);
    else
        m_exports.startExportAlbums(m_state.albumsInScope());
}

void FolderContentView::refresh()
{
    // Both numbers are computed once and shared by text and symbol, so the two can't disagree.
    const qint64 total = m_state.totalPhotoCount();
    const qint64 exported = m_state.exportedPhotoCount(m_records);
    m_summary->setText(m_state.summaryText(exported, total));
    const TimelineRowBadge symbol = FolderPaneState::summarySymbol(exported, total);
    m_summarySymbol->setSymbol(symbol.symbol);
    m_summarySymbol->setColour(sidebarToneColour(symbol.tone, palette()));
    // A disabled action gives up its shortcut, so with nothing selected Escape stays free for
    // others in the window.
    m_clearSelection->setEnabled(!m_state.selectedChildIds.isEmpty());
    refreshContent();
    refreshButton();
}

void FolderContentView::refreshContent()
{
    // A missing folder means not loaded or not found; an empty one is a folder known to have no
    // children.
    if (!m_state.folder)
        m_content->setCurrentWidget(m_loading);
    else
        m_content->setCurrentWidget(m_state.folder->children.isEmpty() ? static_cast<QWidget*>(m_empty) : m_tiles);
    // Runs on every refresh, whichever page shows, so the model follows the state's folder, counts
    // and selection.
    m_tilesModel->refreshChildren();
}

void FolderContentView::refreshButton()
{
    const ManualExportAvailability current = availability();
    m_button->setActionName(m_state.exportButtonTitle());
    m_button->setEnabled(m_state.canExportFolder(current, m_exports.hasExportWork()));
    m_button->setToolTip(m_state.exportHelp(current, m_destinations.statusMessage()));
}

} // namespace lv
