#include "ui/shell/screenshotscenes.h"

#include "ui/shell/mainwindow.h"
#include "ui/shell/menucommands.h"

#include <QAction>
#include <QFileDialog>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPointer>

namespace lv {

namespace {

constexpr int kGap = 16;

ScreenshotScene menusScene(MainWindow& window)
{
    QPointer<MainWindow> target = &window;
    return {[] { return true; }, [target] { return target ? grabMenus(*target) : QImage(); }};
}

ScreenshotScene saveReportPanelScene(MainWindow& window)
{
    QPointer<MainWindow> target = &window;
    auto panel = std::make_shared<QPointer<QFileDialog>>();
    return {[target, panel] {
                if (!target)
                    return false;
                if (!*panel) {
                    target->menuCommands().saveReportAction()->trigger();
                    *panel = target->findChild<QFileDialog*>();
                    return false;
                }
                return (*panel)->isVisible();
            },
            [panel] { return *panel ? (*panel)->grab().toImage() : QImage(); }};
}

} // namespace

std::optional<ScreenshotScene> shellScreenshotScene(const QString& name, MainWindow& window)
{
    if (name == u"menus")
        return menusScene(window);
    if (name == u"save-report-panel")
        return saveReportPanelScene(window);
    return std::nullopt;
}

QImage grabMenus(MainWindow& window)
{
    QMenuBar* bar = window.menuBar();
    const MenuCommands& commands = window.menuCommands();
    const QList<QMenu*> menus{commands.fileMenu(), commands.editMenu(), commands.helpMenu()};
    QList<QPixmap> grabs;
    QList<int> lefts;
    int right = 0;
    int height = 0;
    for (QMenu* menu : menus) {
        menu->ensurePolished();
        menu->adjustSize();
        grabs << menu->grab();
        const int left = std::max(bar->actionGeometry(menu->menuAction()).left(), right == 0 ? 0 : right + kGap);
        lefts << left;
        right = left + grabs.last().width();
        height = std::max(height, grabs.last().height());
    }
    const QPixmap barImage = bar->grab();
    QImage image(std::max(barImage.width(), right + kGap), barImage.height() + height + kGap, QImage::Format_ARGB32);
    image.fill(window.palette().color(QPalette::Window));
    QPainter painter(&image);
    painter.drawPixmap(0, 0, barImage);
    for (qsizetype i = 0; i < grabs.size(); ++i)
        painter.drawPixmap(lefts[i], barImage.height(), grabs[i]);
    return image;
}

} // namespace lv
