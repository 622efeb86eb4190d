#pragma once

#include <QWidget>

namespace lv {

class MainWindow;

// The main window a dialog opens over: the active one, else the first shown one.
MainWindow* activeMainWindow();
// Every main window, in the order they were opened.
QList<MainWindow*> mainWindows();

} // namespace lv
