#pragma once

#include <QImage>
#include <QString>

#include <functional>
#include <optional>

namespace lv {

class MainWindow;

// A screenshot over the main window other than the window as it stands: ready()
// brings the scene up once the window has settled and answers whether it is up;
// without a grab the main window is captured.
struct MainWindowScene {
    std::function<bool()> ready;
    std::function<QImage()> grab;
};

// "menus": every menu of the main window, open below its bar; "save-report-panel":
// the diagnostic report's save panel; "onboarding" (and "onboarding-narrow", at the
// page's smallest size); "whats-new": the sheet; "about" and "acknowledgements";
// "library-timeline" and "library-collections": the library window on that section;
// "access-denied" and "access-restricted": the photo library access screen.
// "main": the window as it opens, its library pane's thumbnails shown. None for unknown names.
std::optional<MainWindowScene> mainWindowScene(const QString& name, MainWindow& window);

// The menu bar with each menu open beneath it, side by side.
QImage grabMenus(MainWindow& window);

} // namespace lv
