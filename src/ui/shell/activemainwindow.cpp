#include "ui/shell/activemainwindow.h"

#include "ui/shell/mainwindow.h"

#include <QApplication>

namespace lv {

QList<MainWindow*> mainWindows()
{
    QList<MainWindow*> windows;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<MainWindow*>(widget))
            windows.append(window);
    }
    return windows;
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
