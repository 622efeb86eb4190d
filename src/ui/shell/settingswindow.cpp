#include "ui/shell/settingswindow.h"

#include "ui/settings/settingsrootview.h"

#include <QVBoxLayout>

namespace lv {

SettingsWindow::SettingsWindow(std::optional<AppEnvironment> environment, QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    setWindowTitle(QStringLiteral("Settings"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (!environment)
        return;
    m_root = new SettingsRootView(std::move(*environment), RowTicker::timers(), this);
    layout->addWidget(m_root);
    resize(640, 680);
}

} // namespace lv
