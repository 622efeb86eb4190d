/*
 * Drives the application into a named scene for a screenshot, one step per call of advance(). Once
 * the services are ready, a scene either opens its window or sheet directly or first runs an
 * export and waits for it; after that, calls report whether the target is visible and in the
 * expected state. Steps that start something return false, leaving the event loop time to work
 * before the next call. The target is looked up by kind: the settings window or a sheet over it,
 * the issues window, or a sheet or alert of the main window.
 */
#include "ui/shell/screenshotscene.h"

#include "app/appcore.h"
#include "autoexport/autosyncmanager.h"
#include "autoexport/userdefaultsautoexportscopestore.h"
#include "destination/destinationsafetymonitor.h"
#include "destination/exportdestinationmanager.h"
#include "export/exportmanager.h"
#include "model/selection/settingstab.h"
#include "platform/core/userdefaults.h"
#include "records/exportrecordstore.h"
#include "ui/export/exportissuesview.h"
#include "ui/export/importview.h"
#include "ui/export/recordstorealerthost.h"
#include "ui/settings/autoexportrecoveryprompt.h"
#include "ui/settings/autoexportsettingsview.h"
#include "ui/settings/destinationrecordrecoveryview.h"
#include "ui/settings/safetyconfirmationbanner.h"
#include "ui/settings/settingsrootview.h"
#include "ui/shell/mainwindow.h"
#include "ui/shell/mainwindowroot.h"
#include "ui/shell/settingswindow.h"

#include <QLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QUuid>

namespace lv {

namespace {

// Width by height in device-independent pixels. The narrow settings variant loses width only, from
// 720 to 480.
constexpr QSize kNarrowIssues{480, 800};
constexpr QSize kSettingsSize{720, 780};
constexpr QSize kSettingsNarrow{480, 780};

} // namespace

std::optional<ScreenshotScene::Kind> ScreenshotScene::kindOf(const QString& scene)
{
    static const QHash<QString, Kind> kinds{
        {u"import-progress"_qs, Kind::importProgress},
        {u"import-complete"_qs, Kind::importComplete},
        {u"import-previous-backup-missing"_qs, Kind::importPreviousBackupMissing},
        {u"alert-timeline-failed"_qs, Kind::alertTimelineFailed},
        {u"issues-list"_qs, Kind::issuesList},
        {u"issues-list-narrow"_qs, Kind::issuesListNarrow},
        {u"settings-auto-export"_qs, Kind::settingsAutoExport},
        {u"settings-auto-export-narrow"_qs, Kind::settingsAutoExportNarrow},
        {u"settings-export-issues"_qs, Kind::settingsExportIssues},
        {u"settings-advanced"_qs, Kind::settingsAdvanced},
        {u"recovery-migration-conflict"_qs, Kind::recoveryMigrationConflict},
        {u"recovery-orphaned-progress"_qs, Kind::recoveryOrphanedProgress},
    };
    const auto kind = kinds.constFind(scene);
    // An unknown name gives nullopt; the lookup is exact and case-sensitive.
    return kind == kinds.cend() ? std::nullopt : std::optional(*kind);
}

ScreenshotScene::ScreenshotScene(Kind kind, AppCore& core, MainWindow& window, AppEnvironment environment,
                                 QObject* parent)
    : QObject(parent)
    , m_kind(kind)
    , m_core(core)
    , m_window(&window)
    , m_environment(std::move(environment))
{
}

ScreenshotScene::~ScreenshotScene() = default;

bool ScreenshotScene::servicesReady() const
{
    // The store only has to be past unconfigured and loading; no particular outcome is asked for.
    const RecordStoreState state = m_core.exportRecordStore().state();
    return m_core.hasStarted() && state != RecordStoreState::unconfigured && state != RecordStoreState::loading
        && m_core.exportDestinationManager().hasUsableFolder();
}

bool ScreenshotScene::exportFinished() const
{
    ExportManager& manager = m_core.exportManager();
    // importComplete starts its export directly, so only the export manager counts. Other kinds go
    // through Auto Export, where the manager can also be idle before the run begins; a summary,
    // with nothing scheduled or running, shows that a run has ended.
    if (m_kind != Kind::importComplete) {
        const AutoSyncState::Kind state = m_core.autoSyncManager().state().kind;
        if (!m_core.autoSyncManager().lastRunSummary() || state == AutoSyncState::Kind::scheduled
            || state == AutoSyncState::Kind::running)
            return false;
    }
    return !manager.hasExportWork() && !manager.activeRunContext();
}

void ScreenshotScene::runAutoExportNow()
{
    // As the user would: the timeline chosen, Auto Export switched on, "Export Now".
    AutoExportScopeSelection timeline;
    timeline.timeline = true;
    // The scope is stored before Auto Export is switched on, so the requested run finds the
    // timeline chosen.
    m_core.autoSyncScopeStore().persist(timeline);
    m_core.autoSyncManager().setEnabled(true);
    m_core.autoSyncManager().dispatch(AutoSyncEvent::RunNowRequested{});
}

bool ScreenshotScene::advance()
{
    if (!m_window || !servicesReady())
        return false;
    // Without an export, the first call acts and the second can report true at the earliest; with
    // one, it takes at least three: start, finish, check.
    switch (m_step) {
    case Step::waiting:
        if (isSettingsScene()) {
            showSettings();
            m_step = Step::shown;
        } else if (m_kind == Kind::importPreviousBackupMissing) {
            // The same-folder answer checks the folder against the history.
            m_core.handleAmbiguousSameFolder();
            m_step = Step::shown;
        } else if (m_kind == Kind::importProgress) {
            requestImport();
            m_step = Step::shown;
        } else if (m_kind == Kind::alertTimelineFailed) {
            m_step = Step::shown;
        } else if (m_kind == Kind::importComplete) {
            m_core.exportManager().startExportAll();
            m_step = Step::exporting;
        } else {
            runAutoExportNow();
            m_step = Step::exporting;
        }
        return false;
    // The verdict is read again on each call while exporting, since the need to confirm may arise
    // after the run was requested.
    case Step::exporting:
        // The folder holds files of its own: the user confirms it as the destination.
        if (m_core.destinationSafetyMonitor().verdict().needsConfirmation)
            m_core.destinationSafetyMonitor().confirm();
        if (!exportFinished())
            return false;
        if (m_kind == Kind::importComplete)
            requestImport();
        else
            showIssues();
        m_step = Step::shown;
        return false;
    case Step::shown:
        return isSettingsScene() ? settingsShow() : targetShows();
    }
    return false;
}

void ScreenshotScene::requestImport()
{
    m_core.exportManager().setImportSheetRequest(QUuid::createUuid());
    m_core.exportManager().importCoordinator().startImport(false, false);
}

void ScreenshotScene::showIssues()
{
    m_issues = std::make_unique<ExportIssuesView>(m_environment);
    m_issues->setWindowTitle(u"Export Issues"_qs);
    m_issues->resize(m_kind == Kind::issuesListNarrow ? kNarrowIssues : MainWindow::kDefaultSize);
    m_issues->show();
}

bool ScreenshotScene::targetShows()
{
    QWidget* shown = target();
    if (!shown || !shown->isVisible())
        return false;
    // Applies a pending layout now, so a scene is not reported as shown with stale geometry.
    if (shown->layout())
        shown->layout()->activate();
    switch (m_kind) {
    case Kind::importProgress:
        // target() picks the import sheet for these kinds by its own switch on m_kind; the two
        // switches must stay in step for the casts to hold.
        return static_cast<ImportView*>(shown)->state() == ImportPresentation::State::importing;
    case Kind::importComplete:
        return static_cast<ImportView*>(shown)->state() == ImportPresentation::State::complete;
    case Kind::importPreviousBackupMissing:
        return static_cast<ImportView*>(shown)->state() == ImportPresentation::State::previousBackupMissing;
    case Kind::alertTimelineFailed:
        return true;
    case Kind::issuesList:
    case Kind::issuesListNarrow:
        // The view's metadata comes from a task; a grab before its end could show an unfinished
        // list.
        return !static_cast<ExportIssuesView*>(shown)->metadataTask().isRunning();
    default:
        return true;
    }
}

QWidget* ScreenshotScene::target() const
{
    if (!m_window)
        return nullptr;
    switch (m_kind) {
    case Kind::importProgress:
    case Kind::importComplete:
    case Kind::importPreviousBackupMissing:
        return m_window->root().importSheet();
    case Kind::alertTimelineFailed:
        return m_window->recordStoreAlerts().alert();
    case Kind::issuesList:
    case Kind::issuesListNarrow:
        return m_issues.get();
    case Kind::recoveryMigrationConflict:
    case Kind::recoveryOrphanedProgress:
        // Null until a sheet has been opened, which callers read as not shown yet.
        return m_sheet;
    default:
        return m_settings.get();
    }
}

} // namespace lv

namespace lv {

bool ScreenshotScene::isSettingsScene() const
{
    // Relies on declaration order: kinds that use the settings window, the recovery ones included,
    // must be declared from settingsAutoExport on, and others before it.
    return m_kind >= Kind::settingsAutoExport;
}

void ScreenshotScene::showSettings()
{
    // As a view that opens the window on a tab: the tab is written first.
    const SettingsTab tab = m_kind == Kind::settingsExportIssues ? SettingsTab::exportIssues
        : m_kind == Kind::settingsAdvanced                       ? SettingsTab::advanced
                                                                 : SettingsTab::autoExport;
    m_environment.defaults->setValue(QString::fromLatin1(kSelectedSettingsTabKey), toRawValue(tab));
    m_settings = std::make_unique<SettingsWindow>(m_environment);
    m_settings->resize(m_kind == Kind::settingsAutoExportNarrow ? kSettingsNarrow : kSettingsSize);
    m_settings->show();
    if (m_kind == Kind::recoveryMigrationConflict) {
        m_sheet = new DestinationRecordRecoveryView(DestinationRecordRecoveryView::Mode::migrationConflict,
                                                    m_environment, [] {}, {}, m_settings.get());
        m_sheet->open();
    }
}

bool ScreenshotScene::settingsShow()
{
    AutoExportSettingsView* autoExport = m_settings ? m_settings->root()->autoExport() : nullptr;
    // Waits for the banner, clicks its button and picks up the sheet the click opened. If there is
    // none yet, m_sheet stays null and the next call tries again; if there is one, the next call
    // checks that it is visible.
    if (m_kind == Kind::recoveryOrphanedProgress && autoExport && !m_sheet) {
        // The folder holds files but no records: the user reviews it from the banner.
        if (autoExport->recoveryPrompt()->banner() != AutoExportRecoveryPrompt::Banner::safetyConfirmation)
            return false;
        autoExport->recoveryPrompt()->safetyConfirmationBanner()->button()->click();
        m_sheet = autoExport->recoverySheet();
        return false;
    }
    QWidget* shown = target();
    if (!shown || !shown->isVisible())
        return false;
    shown->layout()->activate();
    return true;
}

} // namespace lv
