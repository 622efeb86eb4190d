/*
 * Finds the main windows; activeMainWindow passes over hidden ones in its fallback and returns
 * null when no window qualifies, so callers must allow for that.
 */
#include "ui/shell/activemainwindow.h"

#include "ui/shell/mainwindow.h"

#include <QApplication>

namespace lv {

QList<MainWindow*> mainWindows()
{
    return MainWindow::all();
}

MainWindow* activeMainWindow()
{
    if (auto* active = qobject_cast<MainWindow*>(QApplication::activeWindow()))
        return active;
    for (MainWindow* window : mainWindows()) {
        if (window->isVisible())
            return window;
    }
    return nullptr;
}

} // namespace lv
