/*
 * Hosts the settings tabs in a top-level window and picks its opening height from the content and
 * the screen. Without an environment the constructor stops early and leaves the root null.
 */
#include "ui/shell/settingswindow.h"

#include "ui/settings/autoexportsettingsview.h"
#include "ui/settings/settingsrootview.h"

#include <QScreen>
#include <QScrollArea>
#include <QTabBar>
#include <QVBoxLayout>

#include <algorithm>

namespace lv {

SettingsWindow::SettingsWindow(std::optional<AppEnvironment> environment, QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    setWindowTitle(QStringLiteral("Settings"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (!environment)
        return;
    // The root must exist before openingHeight runs, because that method reads it without a null
    // check.
    m_root = new SettingsRootView(std::move(*environment), RowTicker::timers(), this);
    layout->addWidget(m_root);
    resize(640, openingHeight());
}

int SettingsWindow::openingHeight() const
{
    // Tall enough for the Auto Export form, so that it opens without a scroll bar where the screen allows.
    const auto* form = m_root->autoExport() ? m_root->autoExport()->findChild<QScrollArea*>() : nullptr;
    if (!form || !form->widget())
        return kHeight;
    // If 900 is wanted and the screen offers 800, the room is 760 and the window opens at 760; on
    // a 700 screen the minimum of 680 wins over 660.
    const int wanted = m_root->tabBar()->sizeHint().height() + form->widget()->sizeHint().height() + 2 * kFrame;
    const QScreen* shown = screen();
    const int room = shown ? shown->availableGeometry().height() - kTitleBar : wanted;
    return std::max(kHeight, std::min(wanted, room));
}

} // namespace lv
