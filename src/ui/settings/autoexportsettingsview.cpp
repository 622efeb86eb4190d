/*
 * Builds the Auto Export form once, then keeps it current by reading the services again. An edit
 * goes straight to the manager or the scope store, and their change signals lead back to
 * refresh(), which writes the services' values into the controls, so the view holds no settings of
 * its own. A tap on the recovery prompt goes through presentRecovery(), which opens a sheet whose
 * callbacks act on the lifecycle coordinator or the safety monitor. Apart from the clock and the
 * login item controller, the services used here are dereferenced unchecked and must stay valid
 * while the view lives.
 */
#include "ui/settings/autoexportsettingsview.h"

#include "app/applifecyclecoordinator.h"
#include "app/loginitemcontroller.h"
#include "autoexport/autosyncmanager.h"
#include "autoexport/userdefaultsautoexportscopestore.h"
#include "destination/destinationsafetymonitor.h"
#include "persistence/autoexport/autosyncclock.h"
#include "photolibrary/photolibrarypersistentchangeadapter.h"
#include "ui/design/lvpalette.h"
#include "ui/design/symbolview.h"
#include "ui/settings/autoexportrecoveryprompt.h"
#include "ui/settings/autosyncstatustexts.h"
#include "ui/settings/destinationrecordrecoveryview.h"
#include "ui/settings/lastcatchuprow.h"
#include "ui/settings/lastreconciledrow.h"
#include "ui/settings/lastrunrow.h"
#include "ui/settings/loginitemsettingscontrols.h"
#include "ui/settings/settingsform.h"
#include "ui/settings/settingstoggle.h"
#include "ui/settings/statussummaryrow.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace lv {

namespace {

// The flag of a selection a scope toggle edits.
using Flag = bool AutoExportScopeSelection::*;

// The symbol is pinned to the top so that it stays beside the first line when the caption wraps;
// the caption takes the remaining width.
QWidget* warningLine(const QString& text, QWidget* parent)
{
    auto* line = new QWidget(parent);
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto* symbol = new SymbolView(u"exclamationmark.triangle.fill"_qs, 11, line);
    symbol->setColour(QColor(0xff, 0xcc, 0x00));
    layout->addWidget(symbol, 0, Qt::AlignTop);
    layout->addWidget(SettingsForm::caption(text, line), 1);
    return line;
}

} // namespace

AutoExportSettingsView::AutoExportSettingsView(AppEnvironment environment, RowTicker::Factory tickers,
                                               QWidget* parent)
    : QWidget(parent)
    , m_environment(std::move(environment))
    , m_tickers(std::move(tickers))
{
    setMinimumSize(460, 460);
    // build() has to come first, since refresh() writes to the widgets it creates. The closing
    // refresh() fills them with the current values, because observe() reports only later changes.
    build();
    observe();
    refresh();
}

AutoExportSettingsView::~AutoExportSettingsView() = default;

// A run can't be requested while one is running, nor while Auto Export is blocked or off. For
// those kinds exportNowHint() supplies the text that tells the user why the button is disabled.
bool AutoExportSettingsView::canExportNow(const AutoSyncState& state)
{
    using Kind = AutoSyncState::Kind;
    return state.kind == Kind::waiting || state.kind == Kind::scheduled || state.kind == Kind::idle;
}

void AutoExportSettingsView::build()
{
    QVBoxLayout* column = SettingsForm::column(this);
    m_prompt = new AutoExportRecoveryPrompt(this);
    column->addWidget(m_prompt);
    connect(m_prompt, &AutoExportRecoveryPrompt::showMigrationRecovery, this, [this] { presentRecovery(true); });
    connect(m_prompt, &AutoExportRecoveryPrompt::showSafetyConfirmation, this, [this] { presentRecovery(false); });

    QGroupBox* enable = SettingsForm::section(column, {});
    m_enable = new SettingsToggle(u"Enable Auto Export"_qs,
                                  u"Automatically export new photos to your destination as they appear in your photo library."_qs,
                                  enable);
    SettingsForm::sectionLayout(enable)->addWidget(m_enable);
    // The toggle is wired directly to the manager. When the manager announces isEnabledChanged,
    // refresh() sets the toggle from the manager's value.
    connect(m_enable, &SettingsToggle::toggled, m_environment.autoSyncManager, &AutoSyncManager::setEnabled);

    buildScopes(column);

    QGroupBox* status = SettingsForm::section(column, u"Status"_qs);
    AutoSyncClock* clock = m_environment.clock;
    // The rows share one source of time: the environment's clock if there is one, otherwise the
    // system time. The lambda keeps the bare pointer, so the clock must outlive the rows.
    const StatusRow::Now now = [clock] { return clock ? clock->now() : Date::now(); };
    // Each row gets a ticker of its own from the factory. The three "last" rows use the same
    // interval, while the status row has a separate one.
    m_status = new StatusSummaryRow(now, m_tickers(StatusSummaryRow::kTickMs), status);
    m_lastReconciled = new LastReconciledRow(now, m_tickers(LastReconciledRow::kTickMs), status);
    m_lastCatchUp = new LastCatchUpRow(now, m_tickers(LastReconciledRow::kTickMs), status);
    m_lastRun = new LastRunRow(now, m_tickers(LastReconciledRow::kTickMs), status);
    for (QWidget* row : std::initializer_list<QWidget*>{m_status, m_lastReconciled, m_lastCatchUp, m_lastRun})
        SettingsForm::sectionLayout(status)->addWidget(row);
    SettingsForm::footer(column, u"Lumvale periodically checks for new photos and refreshes automatically."_qs);

    QGroupBox* exportNow = SettingsForm::section(column, {});
    auto* row = new QHBoxLayout();
    row->addStretch();
    m_exportNow = new QPushButton(u"Export Now"_qs, exportNow);
    m_exportNow->setObjectName(u"auto-export-now"_qs);
    row->addWidget(m_exportNow);
    SettingsForm::sectionLayout(exportNow)->addLayout(row);
    // Created empty; refresh() fills in the text that fits the current state.
    m_exportNowHint = SettingsForm::footer(column, {});
    // The click only hands the manager an event, and the manager decides what follows. With the
    // manager as context object, Qt drops the connection when the manager is destroyed.
    connect(m_exportNow, &QPushButton::clicked, m_environment.autoSyncManager,
            [manager = m_environment.autoSyncManager] { manager->dispatch(AutoSyncEvent::RunNowRequested{}); });

    // Without a controller the section is left out and m_loginItem stays null, so callers of
    // loginItemControls() must check for that.
    if (m_environment.loginItemController) {
        QGroupBox* startup = SettingsForm::section(column, u"Startup"_qs);
        m_loginItem = new LoginItemSettingsControls(*m_environment.loginItemController, startup);
        SettingsForm::sectionLayout(startup)->addWidget(m_loginItem);
    }
    column->addStretch();
}

void AutoExportSettingsView::buildScopes(QVBoxLayout* column)
{
    QGroupBox* scopes = SettingsForm::section(column, u"What to Export"_qs);
    // Each row ties a member that receives the new toggle to the selection flag it edits, so a
    // further scope needs a row here and a showChecked() line in refresh().
    const struct {
        SettingsToggle** toggle;
        Flag flag;
        QString title;
        QString subtitle;
    } rows[] = {
        {&m_timeline, &AutoExportScopeSelection::timeline, u"Timeline"_qs, u"All photos and videos."_qs},
        {&m_favorites, &AutoExportScopeSelection::favorites, u"Favorites"_qs,
         u"Just photos you've marked as favorites."_qs},
        {&m_albums, &AutoExportScopeSelection::albums, u"Albums"_qs, u"All user-created albums."_qs},
        {&m_sharedAlbums, &AutoExportScopeSelection::sharedAlbums, u"Shared Albums"_qs, u"Albums shared with you."_qs},
    };
    UserDefaultsAutoExportScopeStore* store = m_environment.autoExportScopeStore;
    for (const auto& each : rows) {
        *each.toggle = new SettingsToggle(each.title, each.subtitle, scopes);
        SettingsForm::sectionLayout(scopes)->addWidget(*each.toggle);
        // The handler takes the store's current selection, changes one flag and persists the
        // whole, so the other scopes survive. With timeline and albums on, switching favorites on
        // persists timeline, favorites and albums. The flag is captured by value because the table
        // is gone once this method returns.
        connect(*each.toggle, &SettingsToggle::toggled, store, [store, flag = each.flag](bool on) {
            AutoExportScopeSelection selection = store->selection();
            selection.*flag = on;
            store->persist(selection);
        });
    }
    // The warning belongs to the Shared Albums toggle and takes over its caption's margins, so the
    // two texts line up.
    QWidget* warning = warningLine(u"Reduced quality — shared albums only provide downscaled JPEGs."_qs, m_sharedAlbums);
    warning->setContentsMargins(m_sharedAlbums->caption()->contentsMargins());
    // The cast is unchecked and relies on SettingsToggle using a QVBoxLayout; another layout class
    // there would make this undefined behaviour.
    static_cast<QVBoxLayout*>(m_sharedAlbums->layout())->addWidget(warning);
}

// All signals end in the same full refresh(), so their order doesn't matter. The view is the
// receiver, so Qt removes the connections when it is destroyed.
void AutoExportSettingsView::observe()
{
    AutoSyncManager* autoSync = m_environment.autoSyncManager;
    // The braced list compiles only while these signals share one pointer-to-member type; a signal
    // with other parameters needs its own connect().
    for (auto signal :
         {&AutoSyncManager::stateChanged, &AutoSyncManager::isEnabledChanged, &AutoSyncManager::lastRunSummaryChanged})
        connect(autoSync, signal, this, &AutoExportSettingsView::refresh);
    connect(m_environment.autoExportScopeStore, &UserDefaultsAutoExportScopeStore::selectionChanged, this,
            &AutoExportSettingsView::refresh);
    PhotoLibraryPersistentChangeAdapter* adapter = m_environment.autoSyncPhotoChangeAdapter;
    for (auto signal : {&PhotoLibraryPersistentChangeAdapter::lastSuccessfulReconciliationChanged,
                        &PhotoLibraryPersistentChangeAdapter::lastCatchUpSummaryChanged})
        connect(adapter, signal, this, &AutoExportSettingsView::refresh);
    connect(m_environment.lifecycleCoordinator, &AppLifecycleCoordinator::migrationConflictChanged, this,
            &AutoExportSettingsView::refresh);
    connect(m_environment.destinationSafetyMonitor, &DestinationSafetyMonitor::verdictChanged, this,
            &AutoExportSettingsView::refresh);
}

void AutoExportSettingsView::refresh()
{
    const AutoSyncManager& autoSync = *m_environment.autoSyncManager;
    m_prompt->showProblems(m_environment.lifecycleCoordinator->migrationConflict().has_value(),
                           m_environment.destinationSafetyMonitor->verdict().needsConfirmation);
    m_enable->showChecked(autoSync.isEnabled());
    const AutoExportScopeSelection& selection = m_environment.autoExportScopeStore->selection();
    m_timeline->showChecked(selection.timeline);
    m_favorites->showChecked(selection.favorites);
    m_albums->showChecked(selection.albums);
    m_sharedAlbums->showChecked(selection.sharedAlbums);
    m_status->setState(autoSync.state());
    const PhotoLibraryPersistentChangeAdapter& adapter = *m_environment.autoSyncPhotoChangeAdapter;
    m_lastReconciled->setTimestamp(adapter.lastSuccessfulReconciliation());
    // Without a summary the row is hidden and keeps its old contents. The check before
    // setSummary() is required, since dereferencing an empty optional is undefined. The last-run
    // row below follows the same pattern.
    m_lastCatchUp->setVisible(adapter.lastCatchUpSummary().has_value());
    if (adapter.lastCatchUpSummary())
        m_lastCatchUp->setSummary(*adapter.lastCatchUpSummary());
    m_lastRun->setVisible(autoSync.lastRunSummary().has_value());
    if (autoSync.lastRunSummary())
        m_lastRun->setSummary(*autoSync.lastRunSummary());
    m_exportNow->setEnabled(canExportNow(autoSync.state()));
    // The lv:: prefix is needed: the class has a member exportNowHint() that returns the label and
    // hides the free function of that name.
    m_exportNowHint->setText(lv::exportNowHint(autoSync.state()));
}

// Login item changes are not among the signals observe() connects, so the controller is asked to
// look again each time the form is shown, before the form's own values are read.
void AutoExportSettingsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The desktop may have changed the login item while the form was away.
    if (m_environment.loginItemController)
        m_environment.loginItemController->refresh();
    refresh();
}

void AutoExportSettingsView::presentRecovery(bool migrationConflict)
{
    // One sheet at a time. m_sheet is a QPointer, so it turns null by itself once the closed sheet
    // has been deleted, and the next tap can open a new one.
    if (m_sheet)
        return;
    using Mode = DestinationRecordRecoveryView::Mode;
    AppLifecycleCoordinator* lifecycle = m_environment.lifecycleCoordinator;
    DestinationSafetyMonitor* safety = m_environment.destinationSafetyMonitor;
    if (migrationConflict) {
        // The empty second callback makes the sheet hide "Use This Destination": a conflict can be
        // resolved here only by a rebuild.
        m_sheet = new DestinationRecordRecoveryView(
            Mode::migrationConflict, m_environment, [lifecycle] { lifecycle->resolveMigrationConflict(); }, {}, this);
    } else {
        // A finished rebuild and accepting the folder as it is both confirm the destination, so
        // one callback serves both. It captures the monitor and not the view.
        const auto confirm = [safety] { safety->confirm(); };
        m_sheet = new DestinationRecordRecoveryView(Mode::orphanedProgress, m_environment, confirm, confirm, this);
    }
    connect(m_sheet, &QDialog::finished, m_sheet, &QObject::deleteLater);
    // open() returns at once, unlike exec(), so the outcome arrives through the callbacks and not
    // as a return value.
    m_sheet->open();
}

} // namespace lv
