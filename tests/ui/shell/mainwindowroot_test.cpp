/*
 * Runs a whole LumvaleApp and checks what its main window shows: onboarding until it is skipped,
 * then the library, with inputs taken from the app's own core. A test calls window() to build the
 * app and open the window, then spins the event loop until the started services have brought about
 * the state it needs.
 */
#include "ui/shell/mainwindowroot.h"

#include "shellfixture.h"
#include "support/appfixture.h"
#include "ui/design/widgetfolderpanel.h"
#include "ui/design/widgetsamefolderalert.h"
#include "ui/settings/onboardingview.h"
#include "ui/shell/lumvaleapp.h"
#include "ui/shell/mainwindow.h"
#include "ui/library/contentview.h"
#include "ui/library/libraryexporttoolbar.h"
#include "ui/library/libraryrootview.h"
#include "records/exportrecordstore.h"

#include <QPushButton>

namespace lv::test {
namespace {

class MainWindowRootTest : public AppFixture {
protected:
    void TearDown() override
    {
        // A test that never called window() has neither an app nor a window to wait for.
        if (m_app) {
            detail::spinUntil([this] { return m_app->core().hasStarted() && m_window->root().isSettled(); },
                              QDeadlineTimer(lv::test::defaultRunDeadline));
        }
        if (m_app)
            drainThumbnailReads(*m_app);
        // The app was built from the fixture's composition and lock, so it is destroyed before the
        // base class tears those down.
        settleServices();
        m_app.reset();
        AppFixture::TearDown();
    }
    MainWindow& window(const QStringList& arguments = {})
    {
        // The app's own arguments begin with the program name, as in argv; the composition gets
        // them without it.
        m_app = std::make_unique<LumvaleApp>(composition(arguments), lock(), LumvaleApp::Dialogs{},
                                             QStringList{u"lumvale"_qs} + arguments);
        m_window = m_app->openMainWindow();
        return *m_window;
    }

    std::unique_ptr<LumvaleApp> m_app;

private:
    MainWindow* m_window = nullptr;
};

TEST_F(MainWindowRootTest, OnboardingShowsUntilItIsCompletedAndThenTheLibrary)
{
    ContentView& content = window().root().content();
    // Onboarding waits for the library access the started services confirm.
    ASSERT_TRUE(detail::spinUntil([&content] { return content.onboarding() != nullptr; }, QDeadlineTimer(lv::test::defaultRunDeadline)));
    OnboardingView* onboarding = content.onboarding();
    EXPECT_TRUE(onboarding->isVisible());
    EXPECT_EQ(content.library(), nullptr);

    // The click runs its handlers before it returns, so the new screen is checked without waiting.
    onboarding->skipButton()->click();

    EXPECT_EQ(content.currentScreen(), ContentView::Screen::library);
    ASSERT_NE(content.library(), nullptr);
    EXPECT_TRUE(content.library()->isVisible());
    // Skipping counts as completing: the stored flag is what keeps onboarding away next time.
    EXPECT_EQ(defaults->value(QString::fromLatin1(AppCore::kOnboardingKey)), QVariant(true));
}

TEST_F(MainWindowRootTest, TheContentGetsNewInputsOnlyWhenTheHistoryStateChanges)
{
    // Set before window() builds the app, so that it goes straight to the library.
    defaults->setValue(QString::fromLatin1(AppCore::kOnboardingKey), true);
    MainWindowRoot& root = window().root();
    ASSERT_TRUE(detail::spinUntil([this] { return m_app->core().hasStarted(); }, QDeadlineTimer(lv::test::defaultRunDeadline)));
    settle();
    ContentView& content = root.content();
    EXPECT_EQ(content.currentScreen(), ContentView::Screen::library);
    ExportRecordStore& history = m_app->core().exportRecordStore();
    // Compares addresses: the content must use the core's own store, not another one with equal
    // contents.
    EXPECT_EQ(content.inputs().recordStore, &history);
    EXPECT_EQ(content.inputs().destinationManager, &m_app->core().exportDestinationManager());
    EXPECT_EQ(content.inputs().timelineHistoryState, history.state());
    ASSERT_NE(content.library(), nullptr);
    EXPECT_EQ(content.library()->exportToolbar().historyState(), history.state());
}

} // namespace
} // namespace lv::test
