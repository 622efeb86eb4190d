/*
 * Checks the menus of a main window at two levels. MenuCommandsTest puts MenuCommands on a bare
 * QMainWindow with a fake update framework and callbacks that append to `called`, so a test
 * triggers an action and reads the list. The focused items depend both on the values published in
 * `focused` and on which window and widget have the keyboard focus, and a focus change is followed
 * by settle() before its effect is read. ApplicationMenusTest triggers the same actions in the
 * windows of a whole LumvaleApp.
 */
#include "ui/shell/menucommands.h"

#include "app/applinks.h"
#include "app/frameworkupdater.h"
#include "platform/system/updateframework.h"
#include "support/appfixture.h"
#include "ui/shell/aboutwindow.h"
#include "app/focusedactions.h"
#include "shellfixture.h"
#include "ui/shell/lumvaleapp.h"
#include "ui/shell/mainwindow.h"
#include "ui/shell/mainwindowroot.h"
#include "ui/design/widgetfolderpanel.h"
#include "ui/design/widgetsamefolderalert.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStringListModel>
#include <QTest>
#include <QVBoxLayout>

namespace lv::test {
namespace {

// The test plays the framework's part: it sets `canCheck` by hand and reads `checks` to see how
// many update checks were asked for.
class FakeUpdateFramework : public UpdateFramework {
public:
    Observable<bool>& canCheckForUpdates() override { return canCheck; }
    Observable<bool>& automaticallyChecksForUpdates() override { return automaticChecks; }
    // Writes the choice back into the observable, so whoever watches it sees the new value.
    void setAutomaticallyChecksForUpdates(bool checks) override { automaticChecks.set(checks); }
    void checkForUpdates() override { ++checks; }
    bool offersAutomaticChecks() const override { return true; }

    Observable<bool> canCheck{false};
    Observable<bool> automaticChecks{false};
    int checks = 0;
};

// One entry per action: its text, a space and its shortcut. An action without a shortcut therefore
// ends in a space, as in "About Lumvale ". toString() gives the portable form, so the expected
// strings do not depend on the platform or language.
QStringList titles(const QMenu* menu)
{
    QStringList result;
    for (const QAction* action : menu->actions())
        result << (action->isSeparator() ? u"—"_qs : action->text() + u' ' + action->shortcut().toString());
    return result;
}

class MenuCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto* content = new QWidget(&window);
        auto* layout = new QVBoxLayout(content);
        layout->addWidget(field);
        layout->addWidget(tiles);
        // Three rows, the number that the Ctrl+A test expects to be selected.
        model.setStringList({u"a"_qs, u"b"_qs, u"c"_qs});
        tiles->setModel(&model);
        // In single selection mode a list view ignores selectAll(), so Ctrl+A would have nothing
        // to show.
        tiles->setSelectionMode(QAbstractItemView::ExtendedSelection);
        // Marks the list as a widget that handles Ctrl+A itself. The line edit gets no such mark
        // and is still expected to keep the key.
        tiles->setProperty(FocusedActions::kKeepsSelectAllProperty, true);
        content->setFocusPolicy(Qt::StrongFocus);
        window.setCentralWidget(content);
        // Each callback leaves its own word in `called`; the last one records the address it was
        // asked to open.
        commands = new MenuCommands(window, focused, &updater,
                                    {[this] { called << u"new"_qs; }, [this] { called << u"quit"_qs; },
                                     [this] { called << u"settings"_qs; }, [this] { called << u"about"_qs; },
                                     [this] { called << u"report"_qs; },
                                     [this](const QUrl& url) { called << url.toString(); }});
        activate(window);
        // Focus starts on neither the line edit nor the list, since either one would disable the
        // select-all item.
        content->setFocus();
        settle();
    }
    static void activate(QWidget& target)
    {
        // Shortcuts and focus need an active window, so this waits for the activation. A failed
        // ASSERT here leaves only this helper, not the test that called it.
        target.show();
        QApplication::setActiveWindow(&target);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&target));
        settle();
    }
    // The label is also what the action records, so a test can tell which published value was
    // called.
    void publishSelectAll(const QString& label)
    {
        focused.setSelectAllSidebarItemsAction(SelectAllSidebarItemsAction{label, [this, label] { called << label; }});
    }

    // The order of these members matters: `updater` is built from `framework`, and `updater` and
    // `focused` outlive the window that uses them.
    std::shared_ptr<FakeUpdateFramework> framework = std::make_shared<FakeUpdateFramework>();
    FrameworkUpdater updater{framework};
    FocusedActions focused;
    QMainWindow window;
    // The layout makes the central widget the parent of both widgets, so the window deletes them.
    QLineEdit* field = new QLineEdit;
    QListView* tiles = new QListView;
    QStringListModel model;
    MenuCommands* commands = nullptr;
    QStringList called;
};

TEST_F(MenuCommandsTest, TheMenusHoldTheirItemsInOrderWithTheirShortcuts)
{
    const QList<QMenu*> menus{commands->fileMenu(), commands->editMenu(), commands->helpMenu()};
    QStringList menuTitles;
    for (const QAction* action : window.menuBar()->actions())
        menuTitles << action->text();
    EXPECT_EQ(menuTitles, (QStringList{u"&File"_qs, u"&Edit"_qs, u"&Help"_qs}));
    EXPECT_EQ(titles(menus[0]), (QStringList{u"New Window Ctrl+N"_qs, u"Import Existing Backup… Ctrl+Shift+I"_qs,
                                             u"—"_qs, u"Close Window Ctrl+W"_qs, u"Quit Lumvale Ctrl+Q"_qs}));
    EXPECT_EQ(titles(menus[1]),
              (QStringList{u"Select All Sidebar Items Ctrl+A"_qs, u"—"_qs, u"Settings… Ctrl+,"_qs}));
    EXPECT_EQ(titles(menus[2]), (QStringList{u"Lumvale Help F1"_qs, u"—"_qs, u"Save Diagnostic Report… "_qs,
                                             u"Check for Updates… "_qs, u"—"_qs, u"About Lumvale "_qs}));
}

TEST_F(MenuCommandsTest, EachItemCallsItsOneOperation)
{
    // Triggered in the order in which the expected list below names them; the help item records
    // the help link's address.
    for (QAction* action : {commands->newWindowAction(), commands->quitAction(), commands->settingsAction(),
                            commands->helpAction(), commands->saveReportAction(), commands->aboutAction()}) {
        EXPECT_TRUE(action->isEnabled()) << action->text().toStdString();
        action->trigger();
    }
    EXPECT_EQ(called, (QStringList{u"new"_qs, u"quit"_qs, u"settings"_qs, AppLinks::shared().help()->url.toString(),
                                   u"report"_qs, u"about"_qs}));
    // Close Window has no callback, so its effect is read from the window, and it comes last
    // because it hides that window.
    commands->closeWindowAction()->trigger();
    EXPECT_FALSE(window.isVisible());
}

TEST_F(MenuCommandsTest, FocusedItemsFollowThePublishedValues)
{
    // The rows share one `focused`, so each also tests the change from the row before: the third
    // withdraws the import and the fourth replaces one label with another.
    const struct {
        const char* name;
        bool importOffered;
        std::optional<QString> selectAllLabel;
    } cases[] = {
        {"nothing published", false, std::nullopt},
        {"import only", true, std::nullopt},
        {"select-all only", false, u"Select All Albums"_qs},
        {"both", true, u"Select All Months"_qs},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // Every row sets or clears both values, so nothing is left over from the row before.
        focused.setImportBackupAction(row.importOffered ? std::optional(ImportBackupAction{[] {}}) : std::nullopt);
        if (row.selectAllLabel)
            publishSelectAll(*row.selectAllLabel);
        else
            focused.setSelectAllSidebarItemsAction(std::nullopt);
        EXPECT_EQ(commands->importBackupAction()->isEnabled(), row.importOffered);
        EXPECT_EQ(commands->selectAllAction()->isEnabled(), row.selectAllLabel.has_value());
        // The item takes the published label and goes back to its general title when there is
        // none.
        EXPECT_EQ(commands->selectAllAction()->text(), row.selectAllLabel.value_or(u"Select All Sidebar Items"_qs));
    }
}

TEST_F(MenuCommandsTest, AChosenItemCallsTheValuePublishedThenAndNothingOnceItWent)
{
    // The second value replaces the first, so only "Select All Months" may be called.
    publishSelectAll(u"Select All Albums"_qs);
    publishSelectAll(u"Select All Months"_qs);
    focused.setImportBackupAction(ImportBackupAction{[this] { called << u"import"_qs; }});
    commands->selectAllAction()->trigger();
    commands->importBackupAction()->trigger();
    EXPECT_EQ(called, (QStringList{u"Select All Months"_qs, u"import"_qs}));

    QAction* selectAll = commands->selectAllAction();
    QAction* import = commands->importBackupAction();
    focused.setSelectAllSidebarItemsAction(std::nullopt);
    focused.setImportBackupAction(std::nullopt);
    // A menu that was open when the values went still delivers the choice.
    emit selectAll->triggered();
    // The signals are emitted by hand because trigger() does nothing on a disabled action and
    // would not reach the handlers.
    emit import->triggered();
    // Still the two entries from the first half: a choice that comes too late is dropped.
    EXPECT_EQ(called.size(), 2);
}

TEST_F(MenuCommandsTest, AnotherKeyWindowDisablesBothFocusedItems)
{
    publishSelectAll(u"Select All Albums"_qs);
    focused.setImportBackupAction(ImportBackupAction{[] {}});
    // A bare top-level widget is enough: what counts is that the menus' window is no longer the
    // active one.
    QWidget settings;
    activate(settings);
    EXPECT_FALSE(commands->importBackupAction()->isEnabled());
    EXPECT_FALSE(commands->selectAllAction()->isEnabled());
    // The general title returns although the value is still published, so the title follows the
    // focus as well.
    EXPECT_EQ(commands->selectAllAction()->text(), u"Select All Sidebar Items"_qs);
    activate(window);
    window.centralWidget()->setFocus();
    settle();
    // Nothing was published again: the value outlasted the change of window.
    EXPECT_TRUE(commands->selectAllAction()->isEnabled());
}

TEST_F(MenuCommandsTest, AWidgetThatSelectsAllItselfKeepsCtrlA)
{
    publishSelectAll(u"Select All Albums"_qs);
    // The two keep the key for different reasons: the line edit by its type, the list by the
    // property set in SetUp().
    for (QWidget* focus : {static_cast<QWidget*>(field), static_cast<QWidget*>(tiles)}) {
        focus->setFocus();
        settle();
        EXPECT_FALSE(commands->selectAllAction()->isEnabled());
    }
    // With the menu item disabled, its shortcut does not take the key, and the list selects its
    // own three rows.
    QTest::keyClick(tiles, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(tiles->selectionModel()->selectedIndexes().size(), 3);
    EXPECT_TRUE(called.isEmpty());

    window.centralWidget()->setFocus();
    settle();
    EXPECT_TRUE(commands->selectAllAction()->isEnabled());
    // With focus back on the central widget, the same key reaches the menu item.
    QTest::keyClick(&window, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(called, QStringList{u"Select All Albums"_qs});
}

TEST_F(MenuCommandsTest, CheckForUpdatesFollowsTheFramework)
{
    EXPECT_FALSE(commands->checkForUpdatesAction()->isEnabled());
    framework->canCheck.set(true);
    // The item follows the observable at once, without a turn of the event loop.
    EXPECT_TRUE(commands->checkForUpdatesAction()->isEnabled());
    commands->checkForUpdatesAction()->trigger();
    // The click goes through FrameworkUpdater to the fake, which counts one check.
    EXPECT_EQ(framework->checks, 1);
    framework->canCheck.set(false);
    EXPECT_FALSE(commands->checkForUpdatesAction()->isEnabled());
}

class ApplicationMenusTest : public AppFixture {
protected:
    void TearDown() override
    {
        // The services a shown window starts end their first work before they go.
        if (m_app) {
            // Waits for every open main window, as a test may have opened a second one. With no
            // window open the condition rests on the core's start alone.
            detail::spinUntil(
                [this] {
                    return m_app->core().hasStarted()
                        && std::ranges::all_of(MainWindow::all(),
                                               [](MainWindow* window) { return window->root().isSettled(); });
                },
                QDeadlineTimer(lv::test::defaultRunDeadline));
            drainThumbnailReads(*m_app);
        }
        // Reads and services come to rest while the app still exists; the app then goes before the
        // fixture it was built from.
        settleServices();
        m_app.reset();
        AppFixture::TearDown();
    }
    LumvaleApp& app()
    {
        // Built on the first call; later calls in the same test return the same app.
        if (!m_app)
            m_app = std::make_unique<LumvaleApp>(composition(), lock(), LumvaleApp::Dialogs{}, QStringList{u"lumvale"_qs});
        return *m_app;
    }

private:
    std::unique_ptr<LumvaleApp> m_app;
};

TEST_F(ApplicationMenusTest, AboutTwiceShowsOneWindow)
{
    LumvaleApp& lumvale = app();
    MainWindow* window = lumvale.openMainWindow();
    window->menuCommands().aboutAction()->trigger();
    AboutWindow* about = lumvale.aboutWindow();
    ASSERT_NE(about, nullptr);
    window->menuCommands().aboutAction()->trigger();
    EXPECT_EQ(lumvale.aboutWindow(), about);
    EXPECT_TRUE(about->isVisible());
    // Counts among all top-level widgets, hidden ones included.
    EXPECT_EQ(QApplication::topLevelWidgets().count(about), 1);
}

TEST_F(ApplicationMenusTest, NewWindowOpensAnotherMainWindowWithItsOwnMenus)
{
    LumvaleApp& lumvale = app();
    MainWindow* first = lumvale.openMainWindow();
    first->menuCommands().newWindowAction()->trigger();
    ASSERT_EQ(MainWindow::all().size(), 2);
    // Compares addresses: each window must have a MenuCommands of its own, not share the first
    // one's.
    EXPECT_NE(&MainWindow::all().last()->menuCommands(), &first->menuCommands());
    EXPECT_FALSE(first->menuCommands().checkForUpdatesAction()->isEnabled());
}

} // namespace
} // namespace lv::test
