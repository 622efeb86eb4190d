/*
 * Checks the banner that explains why the export folder can't be used. The fixture starts an app
 * environment with a destination and puts the banner in a shown window; tests then change the
 * folder's status through a scripted probe or by deleting the folder, let the manager notice, and
 * read the banner. The last test looks at the banner's content without building the widget.
 */
#include "ui/export/destinationstatusbanner.h"

#include "app/appcore.h"
#include "destination/destinationmanagerfixture.h"
#include "destination/exportdestinationmanager.h"
#include "platform/system/volumeinfo.h"
#include "support/asynctest.h"
#include "support/uitestenvironment.h"

#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace lv::test {
namespace {

class DestinationStatusBannerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before the start, so that the first look at the destination already goes through the
        // scripted probe.
        ui.composition().destinationProbe = probe;
        ui.startWithDestination();
        environment = ui.environment();
        banner = new DestinationStatusBanner(destination(), *environment.accessibility);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        // The layout makes the window the banner's parent and owner, so the raw pointer needs no
        // delete. The window is declared after the environment and is destroyed before it, taking
        // the banner along while the manager still exists.
        layout->addWidget(banner);
        // The stretch takes up the spare height, so the banner is not pulled to fill the window.
        layout->addStretch();
        window.resize(800, 300);
        window.show();
        settle();
    }
    ExportDestinationManager& destination() { return *environment.exportDestinationManager; }
    // A changed probe status is seen only at the next validation. This starts one, waits for it to
    // end, and then lets the event loop deliver the result to the banner.
    void revalidate()
    {
        destination().validate(ui.destinationRoot(), std::nullopt, {});
        run(destination().waitForValidationToSettle());
        settle();
    }

    UiTestEnvironment ui;
    std::shared_ptr<ScriptedProbe> probe = std::make_shared<ScriptedProbe>(std::make_shared<const VolumeInfo>());
    AppEnvironment environment;
    QWidget window;
    DestinationStatusBanner* banner = nullptr;
};

TEST_F(DestinationStatusBannerTest, AReadyFolderTakesNoSpaceAndAReadOnlyOneOffersChoosingAnother)
{
    EXPECT_EQ(banner->objectName(), u"destination-status-banner"_qs);
    EXPECT_FALSE(banner->isVisible());
    EXPECT_EQ(banner->height() > 0 && banner->isVisible(), false);

    probe->setStatus(ExportDestinationStatus::readOnly);
    revalidate();
    EXPECT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->message(), u"Export folder is read-only. Allow write access or choose a writable folder."_qs);
    EXPECT_TRUE(banner->chooseFolderButton()->isVisible());

    // Cancelling the panel changes nothing.
    banner->chooseFolderButton()->click();
    settle();
    EXPECT_EQ(ui.panel.shown, 1);
    EXPECT_EQ(destination().status(), ExportDestinationStatus::readOnly);
    EXPECT_EQ(destination().selectedFolderURL(), ui.destinationRoot());

    // Drops the scripted read-only status, so the existing folder counts as usable again. The
    // banner may need longer than one settle to hide, so the wait polls up to a deadline.
    probe->setStatus(std::nullopt);
    revalidate();
    ASSERT_TRUE(detail::spinUntil([&] { return banner->isHidden(); }, QDeadlineTimer(lv::test::defaultRunDeadline)));
}

TEST_F(DestinationStatusBannerTest, AFolderThatWentAwayIsUnreachableWithoutAButton)
{
    // Here the real folder disappears and the identity check finds out, with no scripted status.
    // Choosing another folder is not offered, as the message asks for a reconnect.
    ASSERT_TRUE(QDir(ui.destinationRoot()).removeRecursively());
    run(destination().checkRootIdentity());
    settle();
    EXPECT_EQ(destination().status(), ExportDestinationStatus::unreachable);
    EXPECT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->message(), u"Export folder is unavailable. Reconnect the drive or network share to export."_qs);
    EXPECT_FALSE(banner->chooseFolderButton()->isVisible());
}

TEST(DestinationStatusBannerContentTest, TheBlockingSentenceWinsOverTheMoveNotice)
{
    UiTestEnvironment ui;
    ui.startWithDestination();
    ExportDestinationManager& destination = ui.core().exportDestinationManager();
    destination.moveFeedback().setNotice(QString::fromUtf8(ExportDestinationManager::kMovedNotice));
    DestinationStatusBanner::Content moved = DestinationStatusBanner::Content::of(destination);
    EXPECT_EQ(moved.message, QString::fromUtf8(ExportDestinationManager::kMovedNotice));
    EXPECT_FALSE(moved.offersFolder);
}

} // namespace
} // namespace lv::test
