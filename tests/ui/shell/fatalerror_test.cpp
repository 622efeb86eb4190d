/*
 * Tests two decisions made from plain strings: whether a platform name means there is a display
 * for an error box, and whether a screenshot capture asked for in the arguments is refused.
 * Nothing is shown or captured; the box is only built and read.
 */
#include "ui/shell/fatalerror.h"

#include "ui/shell/screenshotcapture.h"

#include <QMessageBox>

#include <gtest/gtest.h>

namespace lv {
namespace {

TEST(FatalErrorTest, ABoxSaysWhyWhereverThereIsADisplay)
{
    const struct {
        const char* platform;
        bool display;
    } cases[] = {{"xcb", true}, {"wayland", true}, {"offscreen", false}, {"minimal", false}};
    for (const auto& c : cases)
        EXPECT_EQ(FatalError::hasDisplay(QString::fromLatin1(c.platform)), c.display) << c.platform;
    const QString refusal = u"Lumvale cannot create its state folder /nowhere/com.lumvale.app."_qs;
    const std::unique_ptr<QMessageBox> box = FatalError::box(refusal);
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
    EXPECT_EQ(box->text(), u"Lumvale cannot start"_qs);
    EXPECT_EQ(box->informativeText(), refusal);
    EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
}

TEST(ScreenshotCaptureTest, ACaptureRunsOnlyInScreenshotMode)
{
    const QString capture = u"--screenshot-capture=/tmp/shot.png"_qs;
    // The bare "--screenshot-mode" and its "=profile" form let a capture through, while "=yes"
    // does not. A scene alone does not count as the mode.
    const struct {
        QStringList arguments;
        bool refused;
    } cases[] = {
        {{capture}, true},
        {{capture, u"--screenshot-scene=settings-auto-export"_qs}, true},
        {{capture, u"--screenshot-mode=yes"_qs}, true},
        {{capture, u"--screenshot-mode"_qs}, false},
        {{capture, u"--screenshot-mode=profile"_qs, u"--screenshot-scene=tray-menu"_qs}, false},
        {{u"--screenshot-scene=main"_qs}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        EXPECT_EQ(ScreenshotCapture::isRefused(c.arguments), c.refused);
        // Not being refused is not the same as being requested: the last row has no capture
        // argument, so it yields no request.
        EXPECT_EQ(ScreenshotCapture::request(c.arguments).has_value(), !c.refused && c.arguments.contains(capture));
    }
}

} // namespace
} // namespace lv
