/*
 * Builds the library window: a toolbar over a splitter with sidebar, content and detail columns,
 * which share one selection state and one asset selection. The sidebar is built in the
 * constructor, the content and then the detail pane on later main-thread turns, so code that can
 * run before that has to check for them. Selections go from the sidebar into the state and back to
 * whichever sidebar stands, while the content router follows the state. The view also publishes
 * two actions to the focused-actions object, runs the import sheet and opens the what's-new sheet
 * after the columns are built.
 */
#include "ui/library/libraryrootview.h"

#include "app/appcore.h"
#include "app/focusedactions.h"
#include "destination/exportdestinationmanager.h"
#include "export/exportmanager.h"
#include "export/importcoordinating.h"
#include "persistence/autoexport/autosyncclock.h"
#include "photolibrary/libraryrefreshstate.h"
#include "photolibrary/photolibrarymanager.h"
#include "platform/async/mainthread.h"
#include "platform/async/spawn.h"
#include "platform/core/appsignposts.h"
#include "platform/core/userdefaults.h"
#include "ui/design/librarytreeloading.h"
#include "ui/export/destinationstatusbanner.h"
#include "ui/export/exportprogressbar.h"
#include "ui/export/importview.h"
#include "ui/library/assetselectionmodel.h"
#include "ui/library/assetselectionscope.h"
#include "ui/library/librarycontentrouter.h"
#include "ui/library/libraryexporttoolbar.h"
#include "ui/library/librarysectionswitch.h"
#include "ui/library/collectioncontentview.h"
#include "ui/library/collectionssidebarview.h"
#include "ui/library/foldercontentview.h"
#include "ui/library/libraryselectionstate.h"
#include "ui/library/selectedassetdetailpane.h"
#include "ui/library/monthcontentview.h"
#include "ui/library/monthviewmodel.h"
#include "ui/library/timelinesidebarmodel.h"
#include "ui/library/timelinesidebarview.h"
#include "ui/library/yearcontentview.h"
#include "ui/settings/whatsnewpresenter.h"
#include "ui/settings/whatsnewview.h"

#include <QHBoxLayout>
#include <QSplitter>
#include <QStackedWidget>
#include <QUuid>
#include <QVBoxLayout>

namespace lv {

namespace {

std::pair<int, int> yearMonth(Date date)
{
    // The month is that of local time: 31 January 23:30 UTC gives month 2 in a zone two hours
    // ahead.
    const QDate day = date.toQDateTime().toLocalTime().date();
    return {day.year(), day.month()};
}

LibrarySelectionState::Sources sources(const AppEnvironment& environment)
{
    // The functions read the tree, the years and the clock when called, not now, so the state sees
    // later changes. They hold plain pointers, so the library manager and the clock must outlive
    // the state.
    LibraryRefreshState* refresh = &environment.photoLibraryManager->libraryRefresh();
    AutoSyncClock* clock = environment.clock;
    return {
        [refresh] { return refresh->tree().value_or(QList<PhotoCollectionDescriptor>()); },
        [refresh] { return refresh->years(); },
        [clock] { return yearMonth(clock->now()); },
    };
}

LibrarySelectionState::Snapshot initialState(const AppEnvironment& environment)
{
    // One reading of the clock serves both the surface and the year and month; two readings could
    // fall on either side of a month's end.
    const Date now = environment.clock->now();
    const auto [year, month] = yearMonth(now);
    return LibrarySelectionState::initialState(
        ScreenshotSurfaceResolver::surface(environment.screenshotSurfaceKey, now), year, month);
}

void bound(QWidget* column, const LibraryRootView::ColumnWidths& widths)
{
    column->setMinimumWidth(widths.minimum);
    column->setMaximumWidth(widths.maximum);
}

// A splitter column whose content comes on a later turn.
QWidget* columnHost(QSplitter* splitter)
{
    auto* column = new QWidget(splitter);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    splitter->addWidget(column);
    return column;
}

} // namespace

QString LibraryRootView::splitterDefaultsKey()
{
    return QString::fromLatin1(AppCore::kSplitViewFramesPrefix) + QStringLiteral("LibraryRootView");
}

// The other initialisers use m_environment, because the parameter has been moved from. `focused`
// may be null, in which case no actions are published; without signposts in the environment the
// shared ones are used.
LibraryRootView::LibraryRootView(AppEnvironment environment, RecordStoreState timelineHistoryState,
                                 FocusedActions* focused, QWidget* parent)
    : QWidget(parent)
    , m_environment(std::move(environment))
    , m_focused(focused)
    , m_assets(std::make_unique<AssetSelectionModel>())
    , m_state(new LibrarySelectionState(initialState(m_environment), sources(m_environment), *m_assets,
                                        m_environment.appSignposts ? *m_environment.appSignposts
                                                                   : AppSignposts::shared(),
                                        this))
{
    setMinimumSize(kMinimumSize);
    setBackgroundRole(QPalette::Window);
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(makeToolbar(timelineHistoryState));
    buildColumns();
    layout->addWidget(m_splitter, 1);
    m_treeLoading = new LibraryTreeLoading(this, *m_environment.photoLibraryManager);

    connect(m_state, &LibrarySelectionState::sectionChanged, this, [this] {
        replaceSidebar();
        publishSelectAllAction();
    });
    connect(m_state, &LibrarySelectionState::selectionSetChanged, this, &LibraryRootView::showSelectionInSidebar);
    connect(m_environment.exportManager, &ExportManager::importSheetRequestChanged, this,
            &LibraryRootView::presentImportSheet);
    // The signals report changes only, so both actions are also published once below for the
    // conditions as they stand.
    observeImportConditions();
    publishImportAction();
    publishSelectAllAction();
}

LibraryRootView::~LibraryRootView()
{
    // The sheet's parent is window(), which need not be this view, and its callback holds a plain
    // `this`. It is therefore deleted here and cannot outlast the view.
    if (m_importSheet)
        delete m_importSheet.data();
    withdrawActions();
}

void LibraryRootView::withdrawActions()
{
    if (!m_focused)
        return;
    m_focused->setImportBackupAction(std::nullopt);
    m_focused->setSelectAllSidebarItemsAction(std::nullopt);
    // Forgetting the target makes a second call do nothing and keeps later signals from publishing
    // an action again.
    m_focused = nullptr;
}

void LibraryRootView::setTimelineHistoryState(RecordStoreState state)
{
    m_toolbar->setTimelineHistoryState(state);
}

TimelineSidebarView* LibraryRootView::timelineSidebar() const
{
    return qobject_cast<TimelineSidebarView*>(m_sidebar.data());
}

CollectionsSidebarView* LibraryRootView::collectionsSidebar() const
{
    return qobject_cast<CollectionsSidebarView*>(m_sidebar.data());
}

QWidget* LibraryRootView::makeToolbar(RecordStoreState timelineHistoryState)
{
    auto* bar = new QWidget(this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 8, 12, 8);
    m_switch = new LibrarySectionSwitch(*m_state, *m_environment.accessibility, bar);
    m_toolbar = new LibraryExportToolbar(m_environment, *m_state, timelineHistoryState, bar);
    row->addWidget(m_switch);
    row->addStretch();
    row->addWidget(m_toolbar);
    return bar;
}

AssetSelectionScope* LibraryRootView::makeContentColumn()
{
    // The banner, strip and router members are set inside this function, so they exist only once
    // the scope has called it.
    return new AssetSelectionScope(*m_assets, [this](AssetSelectionModel& selection, QWidget* parent) {
        auto* column = new QWidget(parent);
        auto* layout = new QVBoxLayout(column);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        m_banner = new DestinationStatusBanner(*m_environment.exportDestinationManager, *m_environment.accessibility,
                                               column);
        m_strip = new ExportProgressBar(m_environment, {}, column);
        m_router = new LibraryContentRouter(m_environment, *m_state, selection, column);
        layout->addWidget(m_banner);
        layout->addWidget(m_strip);
        layout->addWidget(m_router, 1);
        return column;
    }, m_contentColumn);
}

void LibraryRootView::buildColumns()
{
    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setChildrenCollapsible(false);
    m_sidebarColumn = new QStackedWidget(m_splitter);
    bound(m_sidebarColumn, kSidebarWidths);
    m_splitter->addWidget(m_sidebarColumn);
    m_contentColumn = columnHost(m_splitter);
    bound(m_contentColumn, kContentWidths);
    m_detailColumn = columnHost(m_splitter);
    // Index 2 is the detail column: with the only stretch factor, it is the one to take up extra
    // window width.
    m_splitter->setStretchFactor(2, 1);
    replaceSidebar();
    // Comes after all three columns are in the splitter, since a saved state and the list of sizes
    // hold one width for each.
    restoreColumnWidths();
    connect(m_splitter, &QSplitter::splitterMoved, this, &LibraryRootView::saveColumnWidths);
    // One column a turn: building and laying out all of the window at once is one of the
    // longest turns of a launch.
    buildLater(&LibraryRootView::buildContentColumn);
}

// Runs a build step on a later main-thread turn. The view may be gone by then, so it is held by a
// QPointer and the step is dropped if that is null.
void LibraryRootView::buildLater(void (LibraryRootView::*step)())
{
    postToMainThread([self = QPointer<LibraryRootView>(this), step] {
        if (self)
            (self->*step)();
    });
}

void LibraryRootView::buildContentColumn()
{
    m_contentColumn->layout()->addWidget(makeContentColumn());
    // The next step is posted only when this one is done, which fixes the order: content first,
    // then detail.
    buildLater(&LibraryRootView::buildDetailPane);
}

void LibraryRootView::buildDetailPane()
{
    m_detail = new SelectedAssetDetailPane(m_environment, *m_assets, *m_state, m_detailColumn);
    m_detailColumn->layout()->addWidget(m_detail);
    // The first show event may have come before the columns were ready, in which case its request
    // was put off; it is tried again here.
    scheduleWhatsNew();
}

void LibraryRootView::restoreColumnWidths()
{
    const QByteArray saved = m_environment.defaults ? m_environment.defaults->value(splitterDefaultsKey()).toByteArray()
                                                    : QByteArray();
    // A state the splitter cannot restore leads to the ideal widths, just as a missing one does.
    if (saved.isEmpty() || !m_splitter->restoreState(saved))
        m_splitter->setSizes({kSidebarWidths.ideal, kContentWidths.ideal, kMinimumSize.width()});
}

void LibraryRootView::saveColumnWidths()
{
    if (m_environment.defaults)
        m_environment.defaults->setValue(splitterDefaultsKey(), m_splitter->saveState());
}

void LibraryRootView::replaceSidebar()
{
    if (m_sidebar) {
        // Taken out of the stack at once but deleted from the event loop, so handlers still
        // running on the old sidebar can finish.
        m_sidebarColumn->removeWidget(m_sidebar);
        m_sidebar->deleteLater();
    }
    PhotoLibraryManager& library = *m_environment.photoLibraryManager;
    if (m_state->section() == LibrarySection::timeline) {
        auto* timeline = new TimelineSidebarView(library, library, *m_environment.exportRecordStore,
                                                 *m_environment.exportManager, m_sidebarColumn);
        connect(timeline, &TimelineSidebarView::selectionSetChanged, m_state,
                &LibrarySelectionState::setSelectionSet);
        m_sidebar = timeline;
    } else {
        auto* collections = new CollectionsSidebarView(library, library, *m_environment.collectionExportRecordStore,
                                                       *m_environment.exportDestinationManager,
                                                       *m_environment.exportManager, *m_environment.defaults,
                                                       m_sidebarColumn);
        connect(collections, &CollectionsSidebarView::selectionSetChanged, m_state,
                &LibrarySelectionState::setSelectionSet);
        // Done before the sidebar is put into the stack, so the counts are held by the time it can
        // show.
        holdCountsForRoutedContent(*collections);
        m_sidebar = collections;
    }
    if (m_sidebar) {
        m_sidebarColumn->addWidget(m_sidebar);
        m_sidebarColumn->setCurrentWidget(m_sidebar);
    }
    // The new sidebar knows nothing of the selection made so far and gets it from the state.
    showSelectionInSidebar();
}

// The sidebar's counts and the routed pane's fetch both read the library on the shared
// pool: the pane's first assets come first.
void LibraryRootView::holdCountsForRoutedContent(CollectionsSidebarView& sidebar)
{
    // Without a router there is no pane to wait for, so the counts are not held.
    if (!m_router)
        return;
    sidebar.setCountsHeld(true);
    // The focus follows the section after this turn's handlers: the pane it routes to is
    // looked at from the next turn on.
    postToMainThread([sidebar = QPointer(&sidebar), router = QPointer(m_router)] {
        if (!sidebar || !router)
            return;
        // May run many times, as the router signals each change of its content; the countsHeld()
        // test lets only the first fitting one act. With an album in focus the counts wait for its
        // first assets, an error or an empty answer, while a year or folder pane releases them on
        // the first call.
        const auto release = [sidebar, router] {
            if (sidebar && sidebar->countsHeld() && !router->awaitsFirstAssets())
                sidebar->setCountsHeld(false);
        };
        // The router outlives the sidebars, so the sidebar is the context and the connection ends
        // with it.
        connect(router, &LibraryContentRouter::routedContentChanged, sidebar, release);
        // A pane that already has its assets may send no further signal, so the condition is also
        // checked once right away.
        release();
    });
}

void LibraryRootView::showSelectionInSidebar()
{
    if (TimelineSidebarView* timeline = timelineSidebar())
        timeline->setSelectionSet(m_state->selectionSet());
    else if (CollectionsSidebarView* collections = collectionsSidebar())
        collections->setSelectionSet(m_state->selectionSet());
}

void LibraryRootView::observeImportConditions()
{
    const auto refresh = [this] { publishImportAction(); };
    if (m_environment.defaults) {
        connect(m_environment.defaults, &UserDefaults::valueChanged, this, [refresh](const QString& key) {
            // The signal comes with the key of the changed value; only the onboarding flag bears
            // on the import.
            if (key == QLatin1String(AppCore::kOnboardingKey))
                refresh();
        });
    }
    connect(m_environment.photoLibraryManager, &PhotoLibraryManager::isAuthorizedChanged, this, refresh);
    ExportDestinationManager* destination = m_environment.exportDestinationManager;
    // Such a list needs signals of one and the same type; a signal with other parameters needs a
    // connect of its own.
    for (auto signal : {&ExportDestinationManager::selectedFolderURLChanged, &ExportDestinationManager::statusChanged,
                        &ExportDestinationManager::isAvailableChanged, &ExportDestinationManager::isWritableChanged})
        connect(destination, signal, this, refresh);
    ExportManager* exports = m_environment.exportManager;
    for (auto signal : {&ExportManager::isRunningChanged, &ExportManager::queueCountChanged,
                        &ExportManager::isPreparingExportChanged, &ExportManager::isImportingChanged})
        connect(exports, signal, this, refresh);
}

// Each condition here has a matching signal in observeImportConditions(). A condition added
// without one would leave the published action out of date until another signal came. Missing
// defaults count as not onboarded.
bool LibraryRootView::canImportBackup() const
{
    const bool onboarded = m_environment.defaults
        && m_environment.defaults->boolValue(QString::fromLatin1(AppCore::kOnboardingKey));
    return onboarded && m_environment.photoLibraryManager->isAuthorized()
        && m_environment.exportDestinationManager->hasUsableFolder()
        && !m_environment.exportManager->isExportInProgress() && !m_environment.exportManager->isImporting();
}

bool LibraryRootView::isSettled() const
{
    // Checked first because the code below uses the router without testing it.
    if (!isBuilt() || m_treeLoading->task().isRunning())
        return false;
    if (const TimelineSidebarView* timeline = timelineSidebar()) {
        QList<int> years;
        for (const PhotoLibraryYearCount& entry : m_environment.photoLibraryManager->libraryRefresh().years())
            years << entry.year;
        // The lists are compared element by element, so the sidebar's model must hold the
        // library's current years in the same order.
        if (timeline->model().years() != years)
            return false;
    }
    if (m_switch->isAnimating())
        return false;
    // An idle model without a complete snapshot does not count as loaded, nor does one with a
    // snapshot while a load runs.
    const auto loaded = [](const MonthViewModel& model) { return model.hasCompleteSnapshot() && !model.isLoading(); };
    if (const MonthContentView* month = m_router->monthView())
        return loaded(month->model());
    if (const CollectionContentView* collection = m_router->collectionView())
        return loaded(collection->model());
    if (const FolderContentView* folder = m_router->folderView())
        return folder->state().folder && !folder->state().isLoadingCounts;
    if (const YearContentView* year = m_router->yearView())
        return !year->showsLoadingMonths();
    // Reached when the router shows its prompt, which loads nothing.
    return true;
}

void LibraryRootView::importBackup()
{
    m_environment.exportManager->importCoordinator().startImport(true, true);
    requestImportSheet();
}

void LibraryRootView::requestImportSheet()
{
    // A fresh id makes each request differ from the one before. The manager's change signal then
    // leads to presentImportSheet(), so the sheet is not opened directly.
    m_environment.exportManager->setImportSheetRequest(QUuid::createUuid());
}

void LibraryRootView::publishImportAction()
{
    const bool offered = canImportBackup();
    // Many of the observed signals leave the answer as it was: while an export works through its
    // queue, each new queue count still gives false. Only a change of the answer is published.
    if (!m_focused || m_publishedImport == offered)
        return;
    m_publishedImport = offered;
    // The action may be called after the view is gone, so it holds a QPointer and then does
    // nothing.
    if (offered)
        m_focused->setImportBackupAction(ImportBackupAction{[self = QPointer<LibraryRootView>(this)] {
            if (self)
                self->importBackup();
        }});
    else
        m_focused->setImportBackupAction(std::nullopt);
}

void LibraryRootView::publishSelectAllAction()
{
    if (m_focused)
        m_focused->setSelectAllSidebarItemsAction(m_state->selectAllAction());
}

void LibraryRootView::presentImportSheet()
{
    // A request made while a sheet is open adds no second one, and a change signal that finds no
    // request opens nothing.
    if (m_importSheet || !m_environment.exportManager->importSheetRequest())
        return;
    m_importSheet = new ImportView(m_environment, [this] { chooseAnotherFolder(); }, window());
    connect(m_importSheet, &QDialog::finished, this, &LibraryRootView::importSheetDismissed);
    connect(m_importSheet, &QDialog::finished, m_importSheet, &QObject::deleteLater);
    // open() returns at once, so what follows the sheet hangs on its finished signal.
    m_importSheet->open();
}

void LibraryRootView::chooseAnotherFolder()
{
    // Set before done(), which emits finished and so runs importSheetDismissed(), where the mark
    // is read.
    m_choosesFolderAfterImportSheet = true;
    if (m_importSheet)
        m_importSheet->done(QDialog::Rejected);
}

void LibraryRootView::importSheetDismissed()
{
    // The sheet deletes itself later; a request from here on opens a new one.
    m_importSheet = nullptr;
    // Reading the mark also clears it; otherwise the next ordinary dismissal would open the folder
    // panel too.
    if (!std::exchange(m_choosesFolderAfterImportSheet, false))
        return;
    // Asks for a folder and brings the import sheet back unless one was applied: a cancelled panel
    // and a refused folder both leave `applied` false. The view can go away during either wait, so
    // `self` is tested after each. `destination` is a plain pointer and must last until the task
    // ends.
    m_choosingFolder = spawn([self = QPointer<LibraryRootView>(this),
                              destination = m_environment.exportDestinationManager]() -> Task<void> {
        Task<std::optional<QString>> panel = destination->chooseFolderPanel();
        const std::optional<QString> folder = co_await std::move(panel);
        bool applied = false;
        if (folder && self) {
            Task<bool> selecting = destination->selectFolder(*folder);
            applied = co_await std::move(selecting);
        }
        if (self && !applied)
            self->requestImportSheet();
    });
}

void LibraryRootView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Only the first show counts; showing the window again after hiding it goes no further.
    if (std::exchange(m_shown, true))
        return;
    m_whatsNewDue = true;
    scheduleWhatsNew();
}

// Called from the first show and from the end of the column building, in whichever order they
// come. The earlier call finds a condition unmet and leaves the mark set; the later one gets
// through and clears it, so the sheet is prepared once.
void LibraryRootView::scheduleWhatsNew()
{
    // Turns of their own, after the columns': laying out the sheet's notes and showing it are
    // each among the longest.
    if (!m_whatsNewDue || !isBuilt() || !m_environment.whatsNewState || !m_environment.urlOpener)
        return;
    m_whatsNewDue = false;
    buildLater(&LibraryRootView::prepareWhatsNew);
}

void LibraryRootView::prepareWhatsNew()
{
    // Both pointers were tested in scheduleWhatsNew() before this step was posted. A null result
    // means there is nothing to show, and no further turn is posted.
    m_whatsNew = prepareWhatsNewIfDue(*window(), *m_environment.whatsNewState, *m_environment.urlOpener,
                                      m_environment.isScreenshotMode);
    if (m_whatsNew)
        buildLater(&LibraryRootView::openWhatsNew);
}

void LibraryRootView::openWhatsNew()
{
    // Tested again because other work may run between the turn that prepared the sheet and this
    // one.
    if (m_whatsNew)
        m_whatsNew->open();
}

} // namespace lv
