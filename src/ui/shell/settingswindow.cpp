#include "ui/shell/settingswindow.h"

#include <QVBoxLayout>

namespace lv {

SettingsWindow::SettingsWindow(QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    setWindowTitle(QStringLiteral("Settings"));
    new QVBoxLayout(this);
}

} // namespace lv
