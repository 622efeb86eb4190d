/*
 * Works the login item toggle, its caption and its settings button through a LoginItemController,
 * first over a scripted service and at the end over a real autostart entry in a temporary folder.
 * A click on the toggle reaches the service by way of the controller, and the tests read the
 * outcome back from the controls, the service or the disk. The scripted service holds a single
 * status that registering and unregistering overwrite, so a test picks the platform's answer by
 * setting fields before it builds or clicks.
 */
#include "ui/settings/loginitemsettingscontrols.h"

#include "app/systemloginitemservice.h"
#include "settingstestsupport.h"
#include "support/asynctest.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lv::test {
namespace {

using Status = LoginItemController::Status;

// Answers what the test sets; a registration answers with `afterRegister`.
class ScriptedLoginItemService : public LoginItemService {
public:
    Status status() const override { return current; }
    // Returns nothing, so the outcome of a registration can be learned only by reading status()
    // again.
    void registerItem() override { current = afterRegister; }
    void unregisterItem() override { current = Status::notRegistered; }
    void openSystemSettings() override { ++settingsOpened; }

    Status current = Status::notRegistered;
    Status afterRegister = Status::enabled;
    int settingsOpened = 0;
};

TEST(LoginItemSettingsControlsTest, EachStatusHasItsToggleCaptionAndButton)
{
    const struct {
        LoginItemService::Status platform;
        bool on;
        QString caption;
        bool button;
    } cases[] = {
        {LoginItemService::Status::enabled, true, u"Lumvale will start automatically when you log in."_qs, false},
        {LoginItemService::Status::requiresApproval, false, u"Waiting for your desktop to allow Lumvale at login."_qs,
         true},
        {LoginItemService::Status::notRegistered, false, u"Lumvale won't auto-start at login."_qs, false},
        {LoginItemService::Status::notFound, false,
         u"Lumvale is running from its build folder or a temporary location; install it to open it at login."_qs, false},
        {LoginItemService::Status::unrecognized, false,
         u"Status unknown — check your desktop's startup applications."_qs, false},
    };
    for (const auto& c : cases) {
        auto service = std::make_shared<ScriptedLoginItemService>();
        // Set before the controller exists, so the controls have to show this status from the
        // start, without any change to react to.
        service->current = c.platform;
        LoginItemController controller(service, Logger(u"LoginItem"_qs));
        LoginItemSettingsControls controls(controller);
        // The caption is streamed to name the failing row, as a bare bool mismatch would not tell
        // which status it was.
        EXPECT_EQ(controls.toggle()->isChecked(), c.on) << c.caption.toStdString();
        EXPECT_EQ(controls.toggle()->caption()->text(), c.caption);
        // The controls are not shown here, so isVisible() would be false in every row;
        // isVisibleTo() tells whether the button would appear along with its parent.
        EXPECT_EQ(controls.openSettingsButton()->isVisibleTo(&controls), c.button) << c.caption.toStdString();
    }
}

TEST(LoginItemSettingsControlsTest, ARegistrationWaitingForApprovalLeavesTheToggleOffWithTheButton)
{
    auto service = std::make_shared<ScriptedLoginItemService>();
    service->afterRegister = LoginItemService::Status::requiresApproval;
    LoginItemController controller(service, Logger(u"LoginItem"_qs));
    LoginItemSettingsControls controls(controller);
    // Needed for the isVisible() check below, which is true only when the parents are on screen
    // too.
    controls.show();
    clickBox(controls.toggle());
    EXPECT_FALSE(controls.toggle()->isChecked());
    ASSERT_TRUE(controls.openSettingsButton()->isVisible());
    EXPECT_EQ(controls.openSettingsButton()->objectName(), u"login-item-open-settings"_qs);
    controls.openSettingsButton()->click();
    EXPECT_EQ(service->settingsOpened, 1);
}

TEST(LoginItemSettingsControlsTest, OverTheAutostartFolderTheToggleWritesAndRemovesTheEntry)
{
    QTemporaryDir config;
    // The autostart subfolder does not exist yet, so turning the toggle on has to create it as
    // well as the file.
    const QString entry = config.filePath(u"autostart/com.lumvale.app.desktop"_qs);
    auto service = std::make_shared<SystemLoginItemService>(
        XdgAutostartEntry(entry), [] { return std::optional<QString>(u"/usr/bin/lumvale"_qs); });
    LoginItemController controller(service, Logger(u"LoginItem"_qs));
    LoginItemSettingsControls controls(controller);
    controls.show();
    ASSERT_FALSE(controls.toggle()->isChecked());
    clickBox(controls.toggle());
    EXPECT_TRUE(QFile::exists(entry));
    EXPECT_TRUE(controls.toggle()->isChecked());
    EXPECT_EQ(controls.toggle()->caption()->text(), u"Lumvale will start automatically when you log in."_qs);
    // The second click starts from a checked toggle and so takes the removing path.
    clickBox(controls.toggle());
    EXPECT_FALSE(QFile::exists(entry));
    EXPECT_FALSE(controls.toggle()->isChecked());
}

} // namespace
} // namespace lv::test
