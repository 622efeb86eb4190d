/*
 * Maps a scene name to a pair of callbacks that bring part of the interface on screen and, where
 * needed, draw it into an image. Each ready callback takes at most a few steps and returns false
 * until its widgets are up, so it has to be called again with the event loop running in between.
 * The callbacks hold the window through a QPointer because it may be closed between calls. Scenes
 * with an empty grab leave the picture to the main window, while the menus are drawn side by side
 * by grabMenus.
 */
#include "ui/shell/mainwindowscenes.h"

#include "ui/design/elidedlabel.h"
#include "ui/library/collectioncontentview.h"
#include "ui/library/contentview.h"
#include "ui/library/librarycontentrouter.h"
#include "ui/library/libraryrootview.h"
#include "ui/library/libraryselectionstate.h"
#include "ui/library/monthcontentview.h"
#include "ui/library/scenesettling.h"
#include "ui/settings/aboutview.h"
#include "ui/settings/acknowledgementsview.h"
#include "ui/settings/onboardingillustration.h"
#include "ui/settings/onboardingintroheader.h"
#include "ui/settings/onboardingreveal.h"
#include "ui/settings/onboardingview.h"
#include "ui/settings/whatsnewview.h"
#include "ui/shell/aboutwindow.h"
#include "ui/shell/mainwindow.h"
#include "ui/shell/mainwindowroot.h"
#include "ui/shell/menucommands.h"

#include <QAbstractAnimation>
#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QPointer>

namespace lv {

namespace {

constexpr int kGap = 16;

MainWindowScene menusScene(MainWindow& window)
{
    QPointer<MainWindow> target = &window;
    return {[] { return true; }, [target] { return target ? grabMenus(*target) : QImage(); }};
}

MainWindowScene saveReportPanelScene(MainWindow& window)
{
    QPointer<MainWindow> target = &window;
    // Both callbacks share this one pointer, so the grab sees the panel that ready found; the
    // inner QPointer turns null if the dialog is destroyed.
    auto panel = std::make_shared<QPointer<QFileDialog>>();
    return {[target, panel] {
                if (!target)
                    return false;
                // The first call triggers the action and returns false even if the panel is found
                // at once, and a later call checks that it is visible. If no panel was found, the
                // next call triggers the action again.
                if (!*panel) {
                    target->menuCommands().saveReportAction()->trigger();
                    *panel = target->findChild<QFileDialog*>();
                    return false;
                }
                return (*panel)->isVisible();
            },
            [panel] { return *panel ? (*panel)->grab().toImage() : QImage(); }};
}

// Stopped, paused and destroyed animations count as finished, and so does an empty list.
bool revealFinished(const OnboardingReveal& reveal)
{
    return std::ranges::none_of(reveal.animations(), [](const QPointer<QAbstractAnimation>& animation) {
        return animation && animation->state() == QAbstractAnimation::Running;
    });
}

// The onboarding page once its reveal has played, in the window or at the page's smallest size.
MainWindowScene onboardingScene(MainWindow& window, bool narrow)
{
    QPointer<MainWindow> target = &window;
    // The resize happens once, when the scene is made, not on each ready call.
    if (narrow)
        window.resize(OnboardingView::kMinimumSize);
    return {[target] {
                const OnboardingView* page = target ? target->root().content().onboarding() : nullptr;
                return page && page->isVisible() && revealFinished(page->header().reveal())
                    && revealFinished(page->header().illustration().reveal());
            },
            {}};
}

// The onboarding page after "Choose Folder…" picked "Backups" where the folder panel opened.
MainWindowScene onboardingFolderScene(MainWindow& window)
{
    QPointer<MainWindow> target = &window;
    return {[target] {
                OnboardingView* page = target ? target->root().content().onboarding() : nullptr;
                if (!page || !page->isVisible())
                    return false;
                // The folder name marks progress. While it is empty, one call clicks the button,
                // and a later one, with the panel visible, picks the folder and accepts. Once a
                // name is there, the page must also enable its primary button and finish both
                // reveals.
                if (page->folderName()->text().isEmpty()) {
                    auto* panel = target->findChild<QFileDialog*>();
                    if (!panel)
                        page->chooseFolderButton()->click();
                    else if (panel->isVisible()) {
                        // The path is relative to the directory the panel currently shows, so
                        // "Backups" must be picked before accepting.
                        panel->setDirectory(panel->directory().filePath(QStringLiteral("Backups")));
                        // QFileDialog's accept is protected, so it is called by name through the
                        // meta-object.
                        QMetaObject::invokeMethod(panel, "accept");
                    }
                    return false;
                }
                return page->primaryButton()->isEnabled() && revealFinished(page->header().reveal())
                    && revealFinished(page->header().illustration().reveal());
            },
            {}};
}

// Nothing here opens the sheet; the scene waits until the window shows one, and the grab looks it
// up again rather than keeping a pointer.
MainWindowScene whatsNewScene(MainWindow& window)
{
    QPointer<MainWindow> target = &window;
    const auto sheet = [target]() -> WhatsNewView* { return target ? target->findChild<WhatsNewView*>() : nullptr; };
    return {[sheet] { return sheet() && sheet()->isVisible(); },
            [sheet] { return sheet() ? sheet()->grab().toImage() : QImage(); }};
}

bool showsThumbnails(const LibraryContentRouter& router)
{
    if (const MonthContentView* month = router.monthView())
        return gridPaneSettled(month->model(), month->grid());
    if (const CollectionContentView* collection = router.collectionView())
        return gridPaneSettled(collection->model(), collection->grid());
    // With neither a month nor a collection on screen there is no grid to wait for.
    return true;
}

// The window as it opens, once a library pane on screen shows its thumbnails.
MainWindowScene openedScene(MainWindow& window)
{
    QPointer<MainWindow> target = &window;
    return {[target] {
                const LibraryRootView* library = target ? target->root().content().library() : nullptr;
                // A window without a library view, such as one on another page, is ready at once.
                return !library || (library->isBuilt() && showsThumbnails(library->router()));
            },
            {}};
}

// The library window once it has loaded with its thumbnails, on the Timeline or switched to Collections.
MainWindowScene libraryScene(MainWindow& window, LibrarySection section)
{
    QPointer<MainWindow> target = &window;
    return {[target, section] {
                LibraryRootView* library = target ? target->root().content().library() : nullptr;
                if (!library)
                    return false;
                // Set on every call and before the checks below, so that they judge the requested
                // section and not the one the window opened with.
                library->selectionState().setSection(section);
                return library->isVisible() && library->isSettled() && showsThumbnails(library->router());
            },
            {}};
}

// The access screen, refused or without a readable library folder.
MainWindowScene accessScene(MainWindow& window)
{
    QPointer<MainWindow> target = &window;
    return {[target] {
                const QWidget* screen = target ? target->root().content().accessScreen() : nullptr;
                return screen && screen->isVisible();
            },
            {}};
}

// Finds the window by type among the application's top-level widgets, since it is not looked up
// through the main window; null when none exists.
AboutWindow* aboutWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* about = qobject_cast<AboutWindow*>(widget))
            return about;
    }
    return nullptr;
}

// The About window, opened from the Help menu, or its acknowledgements sheet.
MainWindowScene aboutScene(MainWindow& window, bool acknowledgements)
{
    QPointer<MainWindow> target = &window;
    // Looks the widget up afresh each time, so ready and the grab agree on the target: the About
    // window itself, or its acknowledgements sheet, which is null until opened.
    const auto shown = [acknowledgements]() -> QWidget* {
        AboutWindow* about = aboutWindow();
        if (!about || !acknowledgements)
            return about;
        return about->view().acknowledgements();
    };
    return {[target, shown, acknowledgements] {
                if (!target)
                    return false;
                // Each step runs only while its result is missing, so repeated calls do not open a
                // second window or sheet. Both steps can happen in one call if the action creates
                // the window immediately.
                if (!aboutWindow())
                    target->menuCommands().aboutAction()->trigger();
                if (acknowledgements && aboutWindow() && !aboutWindow()->view().acknowledgements())
                    aboutWindow()->view().showAcknowledgements();
                return shown() && shown()->isVisible();
            },
            [shown] { return shown() ? shown()->grab().toImage() : QImage(); }};
}

} // namespace

// Names match exactly, including case. Making a scene can already change the window, as the narrow
// onboarding one resizes it.
std::optional<MainWindowScene> mainWindowScene(const QString& name, MainWindow& window)
{
    if (name == u"main")
        return openedScene(window);
    if (name == u"menus")
        return menusScene(window);
    if (name == u"save-report-panel")
        return saveReportPanelScene(window);
    if (name == u"onboarding" || name == u"onboarding-narrow")
        return onboardingScene(window, name == u"onboarding-narrow");
    if (name == u"onboarding-folder")
        return onboardingFolderScene(window);
    if (name == u"whats-new")
        return whatsNewScene(window);
    if (name == u"library-timeline" || name == u"library-collections")
        return libraryScene(window, name == u"library-timeline" ? LibrarySection::timeline : LibrarySection::collections);
    // Both names give the same scene: it waits for the access screen and does not choose which
    // refusal the screen shows.
    if (name == u"access-denied" || name == u"access-restricted")
        return accessScene(window);
    if (name == u"about" || name == u"acknowledgements")
        return aboutScene(window, name == u"acknowledgements");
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
        // A menu that was never opened has no final style or size yet, and grab() draws it at its
        // current size.
        menu->ensurePolished();
        menu->adjustSize();
        grabs << menu->grab();
        // Each menu sits under its title unless that would overlap the previous one. With titles
        // at 8 and 50 and a first menu 200 wide, the first spans 8 to 208 and the second moves
        // from 50 to 208 + 16 = 224. A right of 0 marks the first menu, which needs no gap.
        const int left = std::max(bar->actionGeometry(menu->menuAction()).left(), right == 0 ? 0 : right + kGap);
        lefts << left;
        right = left + grabs.last().width();
        height = std::max(height, grabs.last().height());
    }
    const QPixmap barImage = bar->grab();
    // Leaves a gap right of the last menu and below the tallest: a bar 24 high and menus up to 180
    // give 24 + 180 + 16 = 220.
    QImage image(std::max(barImage.width(), right + kGap), barImage.height() + height + kGap, QImage::Format_ARGB32);
    // A new QImage holds uninitialised pixels, so the areas around the menus must be filled before
    // painting.
    image.fill(window.palette().color(QPalette::Window));
    QPainter painter(&image);
    painter.drawPixmap(0, 0, barImage);
    for (qsizetype i = 0; i < grabs.size(); ++i)
        painter.drawPixmap(lefts[i], barImage.height(), grabs[i]);
    return image;
}

} // namespace lv
