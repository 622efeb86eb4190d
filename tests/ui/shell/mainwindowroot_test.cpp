#include "ui/shell/mainwindowroot.h"

#include "support/appfixture.h"
#include "ui/design/widgetfolderpanel.h"
#include "ui/design/widgetsamefolderalert.h"
#include "ui/settings/onboardingview.h"
#include "ui/shell/lumvaleapp.h"
#include "ui/shell/mainwindow.h"
#include "ui/shell/startpage.h"

#include <QPushButton>

namespace lv::test {
namespace {

class MainWindowRootTest : public AppFixture {
protected:
    void TearDown() override
    {
        if (m_app) {
            detail::spinUntil([this] { return m_app->core().hasStarted() && m_window->root().isSettled(); },
                              QDeadlineTimer(20'000));
        }
        settleServices();
        m_app.reset();
        AppFixture::TearDown();
    }
    MainWindow& window(const QStringList& arguments = {})
    {
        m_app = std::make_unique<LumvaleApp>(composition(arguments), lock(), LumvaleApp::Dialogs{},
                                             QStringList{u"lumvale"_qs} + arguments);
        m_window = m_app->openMainWindow();
        return *m_window;
    }

    std::unique_ptr<LumvaleApp> m_app;

private:
    MainWindow* m_window = nullptr;
};

TEST_F(MainWindowRootTest, OnboardingShowsUntilItIsCompletedAndThenTheStartPage)
{
    MainWindowRoot& root = window().root();
    // Onboarding waits for the library access the started services confirm.
    ASSERT_TRUE(detail::spinUntil([&root] { return root.onboarding() != nullptr; }, QDeadlineTimer(20'000)));
    OnboardingView* onboarding = root.onboarding();
    EXPECT_TRUE(onboarding->isVisible());
    EXPECT_FALSE(root.startPage().isVisible());

    onboarding->skipButton()->click();

    EXPECT_EQ(root.onboarding(), nullptr);
    EXPECT_TRUE(root.startPage().isVisible());
    EXPECT_EQ(defaults->value(QString::fromLatin1(AppCore::kOnboardingKey)), QVariant(true));
}

TEST_F(MainWindowRootTest, ACompletedOnboardingShowsTheStartPage)
{
    defaults->setValue(QString::fromLatin1(AppCore::kOnboardingKey), true);
    MainWindowRoot& root = window().root();
    ASSERT_TRUE(detail::spinUntil([this] { return m_app->core().hasStarted(); }, QDeadlineTimer(20'000)));
    settle();
    EXPECT_EQ(root.onboarding(), nullptr);
    EXPECT_TRUE(root.startPage().isVisible());
}

} // namespace
} // namespace lv::test
