/*
 * Drives the motion helpers and reads the animated widgets and properties straight after, without
 * turning the event loop, so a value seen there was set in the same turn or is the start of an
 * animation. The fixture's desktop asks for reduced motion, and an override set by each test
 * decides between jumping to the final value and animating. Switching the override during an
 * animation has to end it at its target. Two further tests check placement geometry and spring
 * curves by numbers alone.
 */
#include "ui/design/appeartransitionmodifier.h"
#include "ui/design/contentfademodifier.h"
#include "ui/design/covertilehover.h"
#include "ui/design/motionmodifier.h"
#include "ui/design/symbolbouncemodifier.h"
#include "ui/design/symbolreplacemodifier.h"
#include "ui/design/symbolview.h"

#include "platform/system/accessibilitysettings.h"
#include "support/fakedesktopaccessibility.h"

#include <QAbstractAnimation>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QStandardItemModel>
#include <QWidget>

#include <gtest/gtest.h>

namespace lv {
namespace {

// Whether any animation under `root` is running.
bool anyAnimationRuns(const QObject& root)
{
    // findChildren walks the whole tree below root but leaves out root itself, so an animation
    // counts when its parent is root or something under it.
    for (const QAbstractAnimation* animation : root.findChildren<QAbstractAnimation*>()) {
        if (animation->state() == QAbstractAnimation::Running)
            return true;
    }
    return false;
}

class MotionModifierTest : public ::testing::Test {
protected:
    // The desktop asks for reduced motion; each test decides by the override.
    MotionModifierTest()
    {
        desktop.set({.reduceMotion = true});
        opacity.setOpacity(1);
    }

    // The override beats the desktop's request, so false allows motion although the desktop asks
    // for less. Changing it also reaches modifiers that already exist.
    void forceReduceMotion(bool reduce) { settings.setOverrides({.reduceMotion = reduce}); }

    test::FakeDesktopAccessibility desktop;
    AccessibilitySettings settings{desktop};
    QWidget window;
    // A property the modifier animates.
    QGraphicsOpacityEffect opacity;
};

TEST_F(MotionModifierTest, UnderReduceMotionEachModifierSetsTheFinalValueInTheSameTurn)
{
    forceReduceMotion(true);
    window.resize(200, 100);
    window.show();
    MotionModifier motion(&opacity, "opacity", LVMotion::standard(), settings);
    motion.setValue(0.5);
    EXPECT_DOUBLE_EQ(opacity.opacity(), 0.5);

    auto* banner = new QLabel(u"Banner"_qs, &window);
    banner->show();
    AppearTransitionModifier appear(banner, settings);
    appear.setShown(false);
    EXPECT_TRUE(banner->isHidden());
    appear.setShown(true);
    EXPECT_FALSE(banner->isHidden());
    EXPECT_EQ(banner->graphicsEffect(), nullptr);
    EXPECT_DOUBLE_EQ(appear.progress(), 1);

    ContentFadeModifier fade(banner, settings);
    fade.change(2, [&] { banner->setText(u"Two"_qs); });
    EXPECT_EQ(banner->text(), u"Two"_qs);
    // A running fade puts one child widget on the label, so having no children means that no fade
    // is under way.
    EXPECT_TRUE(banner->findChildren<QWidget*>().isEmpty());

    auto* symbol = new SymbolView(u"clock"_qs, 16, &window);
    SymbolBounceModifier bounce(symbol, settings);
    bounce.setTrigger(1);
    SymbolReplaceModifier replace(symbol, settings);
    replace.replace(u"clock.fill"_qs);
    EXPECT_EQ(symbol->symbol(), u"clock.fill"_qs);
    EXPECT_TRUE(symbol->replacedSymbol().isEmpty());
    EXPECT_DOUBLE_EQ(symbol->bounceScale(), 1);

    EXPECT_FALSE(anyAnimationRuns(window));
    EXPECT_FALSE(anyAnimationRuns(opacity));
}

TEST_F(MotionModifierTest, AnOverrideOfFalseAnimatesDespiteTheDesktop)
{
    forceReduceMotion(false);
    window.resize(200, 100);
    window.show();
    MotionModifier motion(&opacity, "opacity", LVMotion::standard(), settings);
    motion.setValue(0.5);
    EXPECT_TRUE(motion.isAnimating());
    // No event loop turn has passed, so the property still holds its starting value of 1 although
    // the target is 0.5.
    EXPECT_DOUBLE_EQ(opacity.opacity(), 1);

    auto* banner = new QLabel(u"Banner"_qs, &window);
    banner->hide();
    AppearTransitionModifier appear(banner, settings);
    appear.setShown(true);
    EXPECT_TRUE(appear.isAnimating());
    EXPECT_NE(banner->graphicsEffect(), nullptr);
    // Progress runs from 0 while hidden to 1 in place. The graphics effect belongs to the
    // transition: with reduced motion none is left on the banner.
    EXPECT_DOUBLE_EQ(appear.progress(), 0);

    auto* symbol = new SymbolView(u"clock"_qs, 16, &window);
    SymbolBounceModifier bounce(symbol, settings);
    bounce.setTrigger(1);
    EXPECT_TRUE(bounce.isAnimating());
    SymbolReplaceModifier replace(symbol, settings);
    replace.replace(u"clock.fill"_qs);
    EXPECT_EQ(symbol->replacedSymbol(), u"clock"_qs);
    EXPECT_TRUE(replace.isAnimating());
}

TEST_F(MotionModifierTest, ReduceMotionArrivingMidAnimationEndsAtTheFinalValue)
{
    forceReduceMotion(false);
    window.resize(200, 100);
    window.show();
    MotionModifier motion(&opacity, "opacity", LVMotion::fade(), settings);
    motion.setValue(0.25);
    auto* banner = new QLabel(u"Banner"_qs, &window);
    banner->show();
    AppearTransitionModifier appear(banner, settings);
    appear.setShown(false);
    // Hiding waits for the animation to run out, so the banner is still visible here until the
    // switch to reduced motion below hides it at once.
    ASSERT_TRUE(banner->isVisible());
    auto* label = new QLabel(u"One"_qs, &window);
    label->show();
    ContentFadeModifier labelFade(label, settings);
    labelFade.change(1, [&] { label->setText(u"Two"_qs); });
    EXPECT_TRUE(labelFade.isAnimating());
    EXPECT_EQ(label->text(), u"Two"_qs);

    forceReduceMotion(true);
    EXPECT_DOUBLE_EQ(opacity.opacity(), 0.25);
    EXPECT_TRUE(banner->isHidden());
    EXPECT_EQ(banner->graphicsEffect(), nullptr);
    EXPECT_FALSE(labelFade.isAnimating());
    EXPECT_TRUE(label->findChildren<QWidget*>().isEmpty());
    EXPECT_FALSE(anyAnimationRuns(window));
    EXPECT_FALSE(anyAnimationRuns(opacity));
}

TEST_F(MotionModifierTest, OnlyAChangeOfItsOwnValueAnimates)
{
    forceReduceMotion(false);
    // The effect stands at 0.5 before the modifier is built, so the setValue(0.5) that follows is
    // no change and starts nothing.
    opacity.setOpacity(0.5);
    MotionModifier motion(&opacity, "opacity", LVMotion::standard(), settings);
    motion.setValue(0.5);
    EXPECT_FALSE(motion.isAnimating());
    opacity.setOpacity(0.8);
    EXPECT_FALSE(motion.isAnimating());

    auto* label = new QLabel(u"One"_qs, &window);
    window.show();
    ContentFadeModifier fade(label, settings);
    fade.change(1, [] {});
    ASSERT_TRUE(fade.isAnimating());
    // The value 1 repeats, so no second fade starts and the label keeps the one child widget from
    // the first.
    fade.change(1, [&] { label->setText(u"Same value"_qs); });
    EXPECT_EQ(label->findChildren<QWidget*>().size(), 1);
}

TEST_F(MotionModifierTest, HoveredTilesGrowAndShrinkBack)
{
    QStandardItemModel model(3, 1);
    CoverTileHover hover(settings);
    forceReduceMotion(true);
    hover.setHovered(model.index(0, 0));
    EXPECT_DOUBLE_EQ(hover.scale(model.index(0, 0)), 1.02);
    hover.setHovered(model.index(1, 0));
    EXPECT_DOUBLE_EQ(hover.scale(model.index(0, 0)), 1);
    EXPECT_DOUBLE_EQ(hover.scale(model.index(1, 0)), 1.02);
    EXPECT_FALSE(hover.isAnimating());

    forceReduceMotion(false);
    // An invalid index means that no tile is hovered, so the tile in row 1 starts to shrink from
    // 1.02, and reduced motion then takes it straight to 1.
    hover.setHovered({});
    EXPECT_TRUE(hover.isAnimating());
    forceReduceMotion(true);
    EXPECT_FALSE(hover.isAnimating());
    EXPECT_DOUBLE_EQ(hover.scale(model.index(1, 0)), 1);
}

TEST(AppearTransitionTest, TheWidgetGrowsFromItsCentreWhileItMovesUpIntoPlace)
{
    const QRectF rect(10, 20, 200, 100);
    // The rectangle's centre is (110, 70). At progress 0 the width is scaled by 0.96, 200 becoming
    // 192, and the centre sits 4 lower at 74. Halfway the scale is 0.98 and the offset 2, and at 1
    // the rectangle is unchanged.
    const struct {
        qreal progress;
        QPointF centre;
        qreal width;
    } cases[] = {
        {0, {110, 74}, 192},
        {0.5, {110, 72}, 196},
        {1, {110, 70}, 200},
    };
    for (const auto& c : cases) {
        const QRectF placed = AppearTransitionModifier::placement(rect, c.progress).mapRect(rect);
        EXPECT_NEAR(placed.center().x(), c.centre.x(), 1e-9) << c.progress;
        EXPECT_NEAR(placed.center().y(), c.centre.y(), 1e-9) << c.progress;
        EXPECT_NEAR(placed.width(), c.width, 1e-9) << c.progress;
        // The source is twice as wide as it is high and scales evenly, so a width of 192 goes with
        // a height of 96.
        EXPECT_NEAR(placed.height(), c.width / 2, 1e-9) << c.progress;
    }
}

TEST(LVMotionTest, TheSpringsSettleAtTheirTargetAndTheFadeIsAQuarterSecond)
{
    EXPECT_EQ(LVMotion::fade().durationMs, 250);
    for (const LVMotion::Animation* spring : {&LVMotion::standard(), &LVMotion::snappy()}) {
        EXPECT_DOUBLE_EQ(spring->curve.valueForProgress(0), 0);
        EXPECT_DOUBLE_EQ(spring->curve.valueForProgress(1), 1);
        EXPECT_GT(spring->durationMs, 150);
        EXPECT_LT(spring->durationMs, 700);
    }
    EXPECT_LT(LVMotion::snappy().durationMs, LVMotion::standard().durationMs);
    // An under-damped spring passes its target once before it settles.
    EXPECT_GT(LVMotion::springPosition(0.35, 0.85, 0.3), 1);
    // At the settling time the spring has to be within 0.001 of its target, so an animation ending
    // there makes no noticeable jump.
    EXPECT_NEAR(LVMotion::springPosition(0.35, 0.85, LVMotion::springSettlingSeconds(0.35, 0.85)), 1, 0.001);
    EXPECT_EQ(LVMotion::bounce().durationMs, 150);
}

} // namespace
} // namespace lv
