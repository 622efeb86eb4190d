/*
 * Runs a Qt event loop beside a settings window that is built without services.
 */
#include "ui/shell/testhostapp.h"

#include "ui/shell/settingswindow.h"

#include <QApplication>

namespace lv {

int TestHostApp::run(int argc, char** argv)
{
    QApplication application(argc, argv);
    SettingsWindow settings;
    return QApplication::exec();
}

} // namespace lv
