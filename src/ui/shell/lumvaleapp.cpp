/*
 * Runs the process from its arguments to its exit code. run claims the state folder or hands over
 * to the instance that holds it, then builds the app object, which holds the services, the dialogs
 * and the quit delegate and opens the windows. Quit requests from menus, signals, the last closed
 * window and a finished capture meet in that one delegate. Shutdown keeps an order: pending work
 * ends, the app object goes, then the serial queues end, all while the QApplication still exists.
 */
#include "ui/shell/lumvaleapp.h"

#include "app/appcore.h"
#include "app/instanceactivation.h"
#include "app/launcharguments.h"
#include "app/staterootclaim.h"
#include "app/staterootlock.h"
#include "platform/async/mainthread.h"
#include "platform/async/serialqueue.h"
#include "platform/core/appsignposts.h"
#include "platform/system/terminationsignals.h"
#include "platform/system/urlopener.h"
#include "ui/design/widgetauthorizationprompt.h"
#include "ui/design/widgetfolderpanel.h"
#include "ui/design/widgetsamefolderalert.h"
#include "ui/shell/aboutwindow.h"
#include "ui/shell/activemainwindow.h"
#include "ui/shell/fatalerror.h"
#include "ui/shell/lumvalequitdelegate.h"
#include "ui/shell/mainwindow.h"
#include "ui/shell/mainwindowroot.h"
#include "ui/shell/mainwindowscenes.h"
#include "ui/shell/menubarextra.h"
#include "ui/shell/menucommands.h"
#include "ui/shell/screenshotcapture.h"
#include "ui/shell/screenshotscene.h"
#include "ui/shell/screenshotscenes.h"
#include "ui/shell/settingswindow.h"

#include <QApplication>
#include <QIcon>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QWindow>

#include <cstdio>

namespace lv {

namespace {

// Passed on as a function, because the dialogs are made before there is a window to name as
// parent.
QWidget* dialogParent()
{
    return activeMainWindow();
}

// Qt's Wayland platform activates a window with the token it finds in the environment
// and then drops it; elsewhere the token means nothing and must not linger.
void handActivationToken(const QString& activationToken)
{
    if (!activationToken.isEmpty() && QGuiApplication::platformName() == u"wayland")
        qputenv("XDG_ACTIVATION_TOKEN", activationToken.toUtf8());
}

// The token has to be in the environment before the window is activated, so it is handed over
// first.
void raise(QWidget& window, const QString& activationToken = {})
{
    handActivationToken(activationToken);
    window.show();
    window.raise();
    window.activateWindow();
}

// Given to three waits in turn, for the thread pool, the main thread's posts and the serial
// queues, so the bounds add up to 6 seconds, not 2.
constexpr std::chrono::milliseconds kPendingWorkBound{2000};

// The pool comes first: a job ending there may still post its result to the main thread, and the
// drain after it picks that up.
void finishPendingWork()
{
    QThreadPool::globalInstance()->waitForDone(int(kPendingWorkBound.count()));
    drainMainThreadPosts(kPendingWorkBound);
}

} // namespace

LumvaleApp::Dialogs LumvaleApp::makeDialogs()
{
    return {std::make_unique<WidgetFolderPanel>(DialogParent(&dialogParent)),
            std::make_unique<WidgetSameFolderAlert>(DialogParent(&dialogParent))};
}

// The two dialogs are lent as raw pointers, so they must live as long as the composition built
// from these seams. The authorization prompt is handed over for good.
AppComposition::Seams LumvaleApp::seams(const Dialogs& dialogs)
{
    return {dialogs.folderPanel.get(), dialogs.sameFolderAlert.get(),
            std::make_unique<WidgetAuthorizationPrompt>(DialogParent(&dialogParent))};
}

int LumvaleApp::run(int argc, char** argv)
{
    // Declared first, so it is destroyed after the other locals of this function.
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Lumvale"));
    QApplication::setApplicationVersion(QStringLiteral(LUMVALE_VERSION));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/com.lumvale.app.svg")));
    // Docks and window lists take the name and icon from the installed entry of this name.
    QGuiApplication::setDesktopFileName(QStringLiteral("com.lumvale.app"));
    // Closing the last window must not end the loop by itself: with a tray icon the app goes on,
    // and without one the quit delegate is asked.
    QApplication::setQuitOnLastWindowClosed(false);
    AppSignposts::shared().beginAppLaunch();

    Dialogs dialogs = makeDialogs();
    AppComposition composition = AppComposition::production(seams(dialogs));
    composition.applyLaunchArguments(QApplication::arguments());
    // Checked before the state folder is claimed, so a refused capture doesn't raise another
    // instance's window. Its code 2 differs from the 1 of a failed claim.
    if (ScreenshotCapture::isRefused(QApplication::arguments())) {
        std::fprintf(stderr, "Lumvale: a screenshot capture runs only in screenshot mode (%s or %s).\n",
                     AppComposition::kScreenshotModeArgument, ScreenshotCapture::kProfileScreenshotModeArgument);
        return 2;
    }
    // Another Lumvale that holds this state folder raises its window instead.
    StateRootClaim claimed = StateRootClaim::claim(StateRootClaim::production(
        composition.appStateRoot, qEnvironmentVariable("XDG_ACTIVATION_TOKEN"), kSecondLaunchTimeoutMs));
    if (claimed.handedOver)
        return 0;
    if (!claimed.lock) {
        FatalError::report(claimed.refusal);
        return 1;
    }
    // A state folder made for this run goes last, once nothing can write into it any more.
    const std::shared_ptr<const QTemporaryDir> temporaryStateRoot = composition.temporaryStateRoot;
    // Moving the dialogs moves only their owning pointers, so the raw ones lent to the composition
    // stay valid.
    auto lumvale = std::make_unique<LumvaleApp>(std::move(composition), std::move(claimed.lock), std::move(dialogs),
                                                QApplication::arguments());
    lumvale->launch();
    const int loopCode = QApplication::exec();
    // An error from the loop wins; otherwise the capture's result counts. A loop code of 0 with an
    // unwritten screenshot gives 1.
    const int exitCode = loopCode != 0 ? loopCode : lumvale->exitCode();
    // Reads and decodes still in flight finish while the services they report to are
    // still there. Nothing is resumed after they go: it would reach freed objects.
    finishPendingWork();
    lumvale.reset();
    // Work still queued for the services that went (a thumbnail's drawing, say) ends
    // while the application object it draws with is still there.
    SerialQueue::endAll(kPendingWorkBound);
    return exitCode;
}

LumvaleApp::LumvaleApp(AppComposition composition, std::unique_ptr<StateRootLock> lock, Dialogs dialogs,
                       QStringList arguments, QObject* parent)
    : QObject(parent)
    , m_dialogs(std::move(dialogs))
    , m_arguments(std::move(arguments))
    , m_urlOpener(std::make_unique<ProductionUrlOpener>())
{
    // Copied before the composition is moved into the core, as the activation listener below needs
    // it.
    const QString stateRoot = composition.appStateRoot;
    m_core = std::make_unique<AppCore>(std::move(composition), std::move(lock));
    m_core->setFirstWindowProvider([]() -> QWindow* {
        const QList<MainWindow*> windows = mainWindows();
        return windows.isEmpty() ? nullptr : windows.first()->windowHandle();
    });
    m_quitDelegate = std::make_unique<LumvaleQuitDelegate>([core = m_core.get()] {
        // The windows' views cancel their loads as they go, which then end while the services drain.
        for (MainWindow* window : mainWindows())
            delete window;
        return core->prepareForTermination();
    });
    m_signals = std::make_unique<TerminationSignals>();
    connect(m_signals.get(), &TerminationSignals::terminationRequested, m_quitDelegate.get(),
            &LumvaleQuitDelegate::systemRequestedTermination);
    // Keeps the function, not its answer; launch asks it when it is about to add the tray icon.
    m_trayAvailable = &QSystemTrayIcon::isSystemTrayAvailable;
    // The tray icon is looked up when the signal comes, since launch makes it later than this
    // connection. Without one, nothing would be left on screen to reach the app by.
    connect(qApp, &QGuiApplication::lastWindowClosed, m_quitDelegate.get(), [this] {
        if (!m_menuBarExtra)
            m_quitDelegate->requestQuit();
    });
    m_activation = std::make_unique<InstanceActivation>(stateRoot, [this](const QString& activationToken) {
        // A window raised now would go with the quit: the later launch waits for the lock instead.
        if (m_quitDelegate->isTerminating())
            return InstanceActivation::Answer::terminating;
        raiseMainWindow(activationToken);
        return InstanceActivation::Answer::activated;
    });
    // Listening starts last, because an activation may come to use the quit delegate and the
    // services set up above.
    m_activation->listen();
}

// Takes things down from the outside in. The capture and the scene go first because they refer to
// windows and the core; the windows follow, while the core they use is still there as a member.
LumvaleApp::~LumvaleApp()
{
    m_capture.reset();
    m_scene.reset();
    m_sceneWindow.reset();
    m_menuBarExtra.reset();
    // mainWindows returns the list by value, so the loop isn't disturbed if a window leaves the
    // shared list as it is deleted.
    for (MainWindow* window : mainWindows())
        delete window;
    delete m_settings;
    delete m_about;
}

// Takes the core's environment and adds the actions that need the shell. They capture this object
// and the URL opener is a raw pointer, so whoever keeps the result must not outlive the app
// object.
AppEnvironment LumvaleApp::environment()
{
    AppEnvironment environment = m_core->environment();
    environment.openSettings = [this] { openSettings(); };
    environment.requestQuit = [this] { m_quitDelegate->requestQuit(); };
    environment.openNewWindow = [this] { openMainWindow(); };
    environment.openAbout = [this] { openAbout(); };
    environment.urlOpener = m_urlOpener.get();
    return environment;
}

// Takes one of three ways: a capture scene with a window of its own, a capture of the main window,
// or a normal start. Only the normal start adds the tray icon.
void LumvaleApp::launch()
{
    const std::optional<ScreenshotCapture::Request> request = ScreenshotCapture::request(m_arguments);
    // A false result means the scene has no window of its own, and the request goes on to the main
    // window below.
    if (request && startSceneCapture(request->path, request->scene))
        return;
    MainWindow* window = openMainWindow();
    if (request) {
        startCapture(*window);
        return;
    }
    if (m_trayAvailable && m_trayAvailable()) {
        const AppEnvironment services = environment();
        m_menuBarExtra
            = std::make_unique<MenuBarExtra>(*services.autoSyncManager, [this] { raiseMainWindow(); },
                                             services.openSettings, services.requestQuit);
    }
}

// The window has no parent and the pointer isn't kept; it is found again through mainWindows, and
// deleted on quitting or in the destructor.
MainWindow* LumvaleApp::openMainWindow()
{
    auto* window = new MainWindow(environment(), [core = m_core.get()] { core->start(); });
    window->show();
    return window;
}

// Raises the first window opened, not the active one. With none open it makes one, and the token
// must be in the environment before that window is shown.
MainWindow* LumvaleApp::raiseMainWindow(const QString& activationToken)
{
    const QList<MainWindow*> windows = mainWindows();
    if (windows.isEmpty()) {
        handActivationToken(activationToken);
        return openMainWindow();
    }
    raise(*windows.first(), activationToken);
    return windows.first();
}

void LumvaleApp::openSettings()
{
    if (!m_settings) {
        m_settings = new SettingsWindow(environment());
        addApplicationShortcuts(*m_settings);
    }
    raise(*m_settings);
}

SettingsWindow* LumvaleApp::settingsWindow() const
{
    return m_settings;
}

AboutWindow* LumvaleApp::aboutWindow() const
{
    return m_about;
}

void LumvaleApp::openAbout()
{
    if (!m_about) {
        m_about = new AboutWindow();
        addApplicationShortcuts(*m_about);
    }
    raise(*m_about);
}

// Gives the Settings and About windows the quit and settings shortcuts, so these also work there.
void LumvaleApp::addApplicationShortcuts(QWidget& window)
{
    MenuCommands::addApplicationShortcuts(
        window, [this] { m_quitDelegate->requestQuit(); }, [this] { openSettings(); });
}

// Needs a capture request in the arguments, which launch has checked. A scene known to
// ScreenshotScene is driven through its steps; another name is looked up among the main window's
// scenes, and if that finds nothing the plain window is captured once it settles.
void LumvaleApp::startCapture(MainWindow& window)
{
    const ScreenshotCapture::Request request = *ScreenshotCapture::request(m_arguments);
    if (const std::optional<ScreenshotScene::Kind> kind = ScreenshotScene::kindOf(request.scene)) {
        // Scenes over the main window: its sheets and alerts.
        m_scene = std::make_unique<ScreenshotScene>(*kind, *m_core, window, environment());
        ScreenshotScene* scene = m_scene.get();
        m_capture = std::make_unique<ScreenshotCapture>(
            request.path, [scene] { return scene->target(); }, [scene] { return scene->advance(); },
            scene->requiredChecks(), kSceneBoundMs);
        runCapture();
        return;
    }
    // Turns null when the window is deleted, so the check below then answers false instead of
    // reaching a freed object.
    QPointer<MainWindow> target = &window;
    const std::optional<MainWindowScene> scene = mainWindowScene(request.scene, window);
    captureWhenSettled(request.path, window, [target, scene] {
        return target && target->root().isSettled() && (!scene || scene->ready());
    });
    // Set afterwards because captureWhenSettled is what creates m_capture.
    if (scene)
        m_capture->setGrab(scene->grab);
}

// Returns false before changing anything when no scene has this name.
bool LumvaleApp::startSceneCapture(const QString& path, const QString& scene)
{
    std::optional<ScreenshotScenes::Scene> made = ScreenshotScenes::make(scene, environment());
    if (!made)
        return false;
    m_sceneWindow = std::move(made->window);
    const std::optional<double> width
        = numericArgument(QString::fromLatin1(AppComposition::kScreenshotWidthPrefix), m_arguments);
    const std::optional<double> height
        = numericArgument(QString::fromLatin1(AppComposition::kScreenshotHeightPrefix), m_arguments);
    // Both numbers are needed: a width of 800 alone gives the default size. Fractions are cut, so
    // 800.9 by 600.5 becomes 800 by 600.
    if (made->takesWindowSize)
        m_sceneWindow->resize(width && height ? QSize(int(*width), int(*height)) : ScreenshotScenes::kDefaultSize);
    m_sceneWindow->show();
    // There is no main window in this run to call its start callback, so the core is started
    // directly.
    m_core->start();
    captureWhenSettled(path, *m_sceneWindow, std::move(made->isSettled));
    return true;
}

void LumvaleApp::captureWhenSettled(const QString& path, QWidget& target, std::function<bool()> isSettled)
{
    // The target's own check isn't asked until the core has started, so a window that looks
    // settled before then isn't captured too early.
    m_capture = std::make_unique<ScreenshotCapture>(path, &target, [this, isSettled = std::move(isSettled)] {
        return m_core->hasStarted() && isSettled();
    });
    runCapture();
}

// Leaves the result in m_exitCode for run to return and asks to quit in both cases, so a failed
// capture doesn't keep the process running. The connection comes before start so that the result
// can't be missed.
void LumvaleApp::runCapture()
{
    connect(m_capture.get(), &ScreenshotCapture::finished, this, [this](bool written) {
        m_exitCode = written ? 0 : 1;
        if (!written)
            std::fprintf(stderr, "Lumvale: the screenshot could not be written.\n");
        m_quitDelegate->requestQuit();
    });
    m_capture->start();
}

} // namespace lv
