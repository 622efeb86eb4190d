/*
 * Builds the widget trees that stand in for the main window in a capture, looked up by scene name.
 * A request goes through one static table of factories, and the factory it finds returns the
 * window together with a check that the caller can repeat until the window is settled. For the
 * export scenes that check also does work: its first successful pass starts the export or
 * publishes the summary, so these scenes never settle unless they are polled. The checks hold
 * plain pointers into the window, so the window must outlive them.
 */
#include "ui/shell/screenshotscenes.h"

#include "destination/exportdestinationmanager.h"
#include "export/exportmanager.h"
#include "photolibrary/photolibrarymanager.h"
#include "records/exportrecordstore.h"
#include "ui/design/designgallery.h"
#include "ui/export/autosyncmenubarcontent.h"
#include "ui/export/autosyncmenubarlabel.h"
#include "ui/export/destinationstatusbanner.h"
#include "ui/export/exportprogressbar.h"
#include "ui/export/exporttoolbarview.h"
#include "ui/library/collectionsscene.h"
#include "ui/library/libraryscene.h"

#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPalette>
#include <QUuid>
#include <QVBoxLayout>

namespace lv {

namespace {

using SceneFactory = std::function<ScreenshotScenes::Scene(const AppEnvironment&)>;

// The export controls as the library window places them: the toolbar along the top,
// then the destination banner and the progress strip over the content.
class ExportControlsScene : public QWidget {
public:
    // The three controls are made without a parent. The layouts hand them to this widget, which
    // then owns them, and the raw pointers stay valid for as long as the scene lives.
    explicit ExportControlsScene(const AppEnvironment& environment)
        : m_environment(environment)
        , m_toolbar(new ExportToolbarView(environment))
        , m_banner(new DestinationStatusBanner(*environment.exportDestinationManager, *environment.accessibility))
        , m_strip(new ExportProgressBar(environment))
    {
        // The current state is copied once by hand because stateChanged reports only later
        // changes; a history that was already loaded would otherwise never reach the toolbar. The
        // toolbar is the connection's context, so the connection ends with it.
        ExportRecordStore* history = environment.exportRecordStore;
        m_toolbar->setHistoryState(history->state());
        connect(history, &ExportRecordStore::stateChanged, m_toolbar,
                [toolbar = m_toolbar, history] { toolbar->setHistoryState(history->state()); });
        auto* bar = new QHBoxLayout;
        bar->setContentsMargins(12, 8, 12, 8);
        bar->addStretch();
        bar->addWidget(m_toolbar);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        // Adding the row to a layout that is already installed on this widget is what reparents
        // the toolbar, which was put in the row before the row had a parent.
        layout->addLayout(bar);
        layout->addWidget(m_banner);
        layout->addWidget(m_strip);
        layout->addStretch();
    }

    // The destination checked, the history loaded and nothing fading in or out.
    bool isReady() const
    {
        // Both fades are part of the test because a grab in the middle of one would show a
        // half-transparent control.
        return !m_environment.exportDestinationManager->isValidating()
            && m_environment.exportRecordStore->state() == RecordStoreState::ready && !m_banner->isTransitioning()
            && !m_strip->isTransitioning();
    }
    // Once ready, starts exporting the whole library and is settled while the file in progress shows.
    bool isExporting()
    {
        // Nothing starts before the destination and the history are ready. As this runs again on
        // later polls, the test also holds back the result if either of them becomes busy again.
        if (!isReady())
            return false;
        // The flag is raised before the call so that repeated polls start one export only. It is
        // shared with showsSummary, so one scene object serves one of the two checks.
        if (!m_started) {
            m_started = true;
            m_environment.exportManager->startExportAll();
        }
        // A run that has begun but names no file yet is not settled, nor is one that has already
        // ended. The true result therefore lasts only while a file is in progress.
        return m_environment.exportManager->isRunning() && !m_strip->currentFileName().isEmpty()
            && !m_strip->isTransitioning();
    }
    // Once ready, shows the summary of an Export All of the whole library with two failures
    // and files missing from the backup.
    bool showsSummary()
    {
        if (!isReady())
            return false;
        // The summary is made up once; a second poll would otherwise publish a new one with a new
        // id.
        if (!m_started) {
            m_started = true;
            // The total comes from the library's own year counts, so years of 120 and 80 items
            // give a summary of 200 that agrees with the rest of the scene.
            qint64 assets = 0;
            for (const PhotoLibraryYearCount& year : m_environment.photoLibraryManager->fetchYearCounts())
                assets += year.count;
            ExportProgressState& progress = *m_environment.progressState;
            // The summary is set before publishing, so that the published presentation already
            // carries it.
            progress.setManualSummary(ManualExportSummary{QUuid::createUuid(), assets, 2, std::nullopt, 4, false});
            progress.publishPresentation();
        }
        // Publishing is not taken as proof: the strip itself must hold the summary content and
        // have finished its transition.
        return std::holds_alternative<ExportProgressPresentation::Summary>(m_strip->content())
            && !m_strip->isTransitioning();
    }

private:
    AppEnvironment m_environment;
    ExportToolbarView* m_toolbar;
    DestinationStatusBanner* m_banner;
    ExportProgressBar* m_strip;
    bool m_started = false;
};

// Pairs the scene with one of its member checks. The raw pointer is taken before the unique_ptr is
// moved away, and it stays good because the move does not relocate the widget.
ScreenshotScenes::Scene exportControls(const AppEnvironment& environment,
                                       std::function<bool(ExportControlsScene&)> settled)
{
    auto scene = std::make_unique<ExportControlsScene>(environment);
    ExportControlsScene* shown = scene.get();
    return {std::move(scene), [shown, settled = std::move(settled)] { return settled(*shown); }};
}

ScreenshotScenes::Scene toolbarIdle(const AppEnvironment& environment)
{
    // Serves the read-only banner scene too: what the banner shows then depends on the environment
    // passed in, not on this code.
    return exportControls(environment, &ExportControlsScene::isReady);
}

ScreenshotScenes::Scene running(const AppEnvironment& environment)
{
    return exportControls(environment, &ExportControlsScene::isExporting);
}

ScreenshotScenes::Scene summary(const AppEnvironment& environment)
{
    return exportControls(environment, &ExportControlsScene::showsSummary);
}

ScreenshotScenes::Scene trayMenu(const AppEnvironment& environment)
{
    // The menu loads nothing that has to be waited for, so it counts as settled at once. The
    // trailing false keeps the size that adjustSize gave it.
    auto menu = std::make_unique<AutoSyncMenuBarContent>(*environment.autoSyncManager, environment.openNewWindow,
                                                          environment.openSettings, environment.requestQuit);
    menu->adjustSize();
    return {std::move(menu), [] { return true; }, false};
}

// The tray icon of every state on a dark and on a light panel, at the sizes panels use.
ScreenshotScenes::Scene trayIcons(const AppEnvironment&)
{
    // One entry for each icon column. With six states, three sizes and two panels the picture
    // holds 36 icons.
    const QList<AutoSyncState> states{AutoSyncState::idle(),
                                      AutoSyncState::running(AutoSyncReason::appLaunch),
                                      AutoSyncState::scheduled(AutoSyncReason::appLaunch, Date::now()),
                                      AutoSyncState::blocked(AutoSyncBlockedReason::destinationUnavailable),
                                      AutoSyncState::waiting(AutoSyncBlockedReason::destinationUnavailable),
                                      AutoSyncState::disabled()};
    auto panels = std::make_unique<QWidget>();
    auto* column = new QVBoxLayout(panels.get());
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (const QColor& panel : {QColor(0x1E, 0x1E, 0x1E), QColor(0xF2, 0xF2, 0xF2)}) {
        auto* strip = new QWidget;
        // A child widget does not paint its palette's window colour by itself; without this the
        // dark and the light panel would look alike.
        strip->setAutoFillBackground(true);
        QPalette palette = strip->palette();
        palette.setColor(QPalette::Window, panel);
        strip->setPalette(palette);
        auto* row = new QHBoxLayout(strip);
        row->setContentsMargins(12, 6, 12, 6);
        row->setSpacing(10);
        for (const int size : {22, 24, 32}) {
            for (const AutoSyncState& state : states) {
                auto* icon = new QLabel;
                icon->setPixmap(AutoSyncMenuBarLabel::icon(state).pixmap(size, size));
                row->addWidget(icon);
            }
            // A wider gap sets the 22, 24 and 32 pixel groups apart.
            row->addSpacing(16);
        }
        column->addWidget(strip);
    }
    panels->adjustSize();
    return {std::move(panels), [] { return true; }, false};
}

ScreenshotScenes::Scene designGallery(const AppEnvironment& environment)
{
    auto gallery = std::make_unique<DesignGallery>(*environment.accessibility, *environment.photoLibraryManager);
    DesignGallery* shown = gallery.get();
    // Waits for the gallery's covers, since the window exists before they are loaded.
    return {std::move(gallery), [shown] { return shown->coversLoaded(); }};
}

// Makes a factory for a view class that draws several named scenes. The class needs a constructor
// taking the environment and the name, and an isSettled method. The name is captured by value
// because the factory stays in the table after the loop that made it.
template <class View>
SceneFactory sceneOf(const QString& name)
{
    return [name](const AppEnvironment& environment) -> ScreenshotScenes::Scene {
        auto scene = std::make_unique<View>(environment, name);
        View* shown = scene.get();
        return {std::move(scene), [shown] { return shown->isSettled(); }};
    };
}

const QHash<QString, SceneFactory>& scenes()
{
    // Built on the first call and kept for the life of the process, so iterators into it stay
    // valid.
    static const QHash<QString, SceneFactory> table = [] {
        QHash<QString, SceneFactory> made{
            {QStringLiteral("design-gallery"), &designGallery},
            {QStringLiteral("toolbar-idle"), &toolbarIdle},
            {QStringLiteral("toolbar-running"), &running},
            {QStringLiteral("progress-active"), &running},
            {QStringLiteral("progress-summary"), &summary},
            {QStringLiteral("banner-read-only"), &toolbarIdle},
            {QStringLiteral("tray-menu"), &trayMenu},
            {QStringLiteral("tray-icons"), &trayIcons},
        };
        // These names come from the view classes, so a scene added there needs no entry here.
        // insert replaces an existing key: on a clash the later list wins over the earlier one and
        // over the fixed entries.
        for (const QString& name : LibraryScene::names())
            made.insert(name, sceneOf<LibraryScene>(name));
        for (const QString& name : CollectionsScene::names())
            made.insert(name, sceneOf<CollectionsScene>(name));
        return made;
    }();
    return table;
}

} // namespace

std::optional<ScreenshotScenes::Scene> ScreenshotScenes::make(const QString& name, const AppEnvironment& environment)
{
    // The lookup is exact and case-sensitive. No window is built until a factory has been found.
    const auto factory = scenes().constFind(name);
    if (factory == scenes().cend())
        return std::nullopt;
    return (*factory)(environment);
}

} // namespace lv
