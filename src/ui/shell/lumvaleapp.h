#pragma once

#include "app/appcomposition.h"
#include "app/appenvironment.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>

class QWidget;

#include <memory>

namespace lv {

class AboutWindow;
class AppCore;
class InstanceActivation;
class LumvaleQuitDelegate;
class MainWindow;
class MenuBarExtra;
class ScreenshotCapture;
class ScreenshotScene;
class SettingsWindow;
class StateRootLock;
class TerminationSignals;
class UrlOpener;
class WidgetFolderPanel;
class WidgetSameFolderAlert;

// The running application: the composition root, its windows, quitting, the
// termination signals and the answer to a second launch. Main thread.
class LumvaleApp : public QObject {
    Q_OBJECT

public:
    static constexpr int kSecondLaunchTimeoutMs = 5000;
    // Scenes export and import first.
    static constexpr int kSceneBoundMs = 60'000;

    // The dialogs the services ask through; they open over the active main window.
    struct Dialogs {
        std::unique_ptr<WidgetFolderPanel> folderPanel;
        std::unique_ptr<WidgetSameFolderAlert> sameFolderAlert;
    };
    static Dialogs makeDialogs();
    // The seams of the composition, filled with the dialogs.
    static AppComposition::Seams seams(const Dialogs& dialogs);

    // The process: QApplication, the composition, the lock, the windows and the event loop.
    static int run(int argc, char** argv);

    // Over a composition whose state root this process holds.
    LumvaleApp(AppComposition composition, std::unique_ptr<StateRootLock> lock, Dialogs dialogs,
               QStringList arguments, QObject* parent = nullptr);
    ~LumvaleApp() override;

    AppCore& core() { return *m_core; }
    LumvaleQuitDelegate& quitDelegate() { return *m_quitDelegate; }
    AppEnvironment environment();

    // Whether the desktop shows tray icons; asked once, by launch().
    void setTrayAvailability(std::function<bool()> available) { m_trayAvailable = std::move(available); }
    MenuBarExtra* menuBarExtra() const { return m_menuBarExtra.get(); }

    // Shows the first main window and the tray icon where a tray exists (and starts a
    // screenshot capture when asked). With a tray the application outlives its last
    // main window; without one, closing it quits.
    void launch();
    MainWindow* openMainWindow();
    // Raises a main window, opening one when none is left; with a later launch's
    // activation token where the platform takes one.
    MainWindow* raiseMainWindow(const QString& activationToken = {});
    void openSettings();
    void openAbout();
    SettingsWindow* settingsWindow() const;
    AboutWindow* aboutWindow() const;

    // Exit code of the event loop's end: 1 when a requested capture wrote no PNG.
    int exitCode() const { return m_exitCode; }

private:
    void startCapture(MainWindow& window);
    void addApplicationShortcuts(QWidget& window);
    // Shows the request's scene window and captures it; false for the main window's scene.
    bool startSceneCapture(const QString& path, const QString& scene);
    void captureWhenSettled(const QString& path, QWidget& target, std::function<bool()> isSettled);
    // Quits once the capture has written its PNG (or failed to).
    void runCapture();

    Dialogs m_dialogs;
    QStringList m_arguments;
    std::unique_ptr<AppCore> m_core;
    std::unique_ptr<LumvaleQuitDelegate> m_quitDelegate;
    std::unique_ptr<TerminationSignals> m_signals;
    std::unique_ptr<InstanceActivation> m_activation;
    std::unique_ptr<UrlOpener> m_urlOpener;
    QPointer<SettingsWindow> m_settings;
    QPointer<AboutWindow> m_about;
    std::unique_ptr<ScreenshotCapture> m_capture;
    std::unique_ptr<ScreenshotScene> m_scene;
    std::unique_ptr<QWidget> m_sceneWindow;
    std::function<bool()> m_trayAvailable;
    std::unique_ptr<MenuBarExtra> m_menuBarExtra;
    int m_exitCode = 0;
};

} // namespace lv
