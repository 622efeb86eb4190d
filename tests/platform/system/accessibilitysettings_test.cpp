/*
 * Tests how AccessibilitySettings combines the desktop's wishes with the user's overrides and when
 * it signals a change. A fake desktop supplies the first and can change them at any time; an
 * override that is set wins over it. The signals follow the combined result, not the inputs.
 */
#include "platform/system/accessibilitysettings.h"

#include "support/fakedesktopaccessibility.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace lv {
namespace {

// An empty override means that the desktop's value is taken.
struct OverrideCase {
    std::optional<bool> override;
    bool desktop;
    bool effective;
};

class AccessibilitySettingsTest : public ::testing::TestWithParam<OverrideCase> {};

TEST_P(AccessibilitySettingsTest, EachDecisionTakesTheOverrideFirst)
{
    const OverrideCase& c = GetParam();
    test::FakeDesktopAccessibility desktop;
    desktop.set({.reduceMotion = c.desktop, .reduceTransparency = c.desktop, .increasedContrast = c.desktop});
    AccessibilitySettings settings(desktop);
    settings.setOverrides({c.override, c.override, c.override});

    EXPECT_EQ(settings.reduceMotion(), c.effective);
    EXPECT_EQ(settings.reduceTransparency(), c.effective);
    EXPECT_EQ(settings.increasedContrast(), c.effective);
}

// These are the six combinations of an override that is empty, false or true with a desktop that
// is off or on.
INSTANTIATE_TEST_SUITE_P(Table, AccessibilitySettingsTest,
                         ::testing::Values(OverrideCase{std::nullopt, false, false},
                                           OverrideCase{std::nullopt, true, true},
                                           OverrideCase{false, true, false}, OverrideCase{true, false, true},
                                           OverrideCase{true, true, true}, OverrideCase{false, false, false}));

TEST(AccessibilitySettingsNotifyTest, NotifiesOnlyTheDecisionsThatChanged)
{
    test::FakeDesktopAccessibility desktop;
    AccessibilitySettings settings(desktop);
    // The spies listen before the first change, so the counts cover the whole sequence.
    QSignalSpy motion(&settings, &AccessibilitySettings::reduceMotionChanged);
    QSignalSpy transparency(&settings, &AccessibilitySettings::reduceTransparencyChanged);
    QSignalSpy contrast(&settings, &AccessibilitySettings::increasedContrastChanged);

    desktop.set({.reduceMotion = true});
    EXPECT_TRUE(settings.reduceMotion());
    settings.setOverrides({.reduceMotion = true});
    desktop.set({.reduceMotion = false});
    EXPECT_TRUE(settings.reduceMotion());
    // Replaces the whole set of overrides, so the one for motion is dropped and the desktop's
    // false shows through.
    settings.setOverrides({.increasedContrast = true});

    // Motion changes twice: on with the desktop, and off when its override goes. Setting the
    // override to the value already in force and turning the desktop off beneath it change no
    // result.
    EXPECT_EQ(motion.count(), 2);
    EXPECT_FALSE(settings.reduceMotion());
    EXPECT_EQ(transparency.count(), 0);
    EXPECT_EQ(contrast.count(), 1);
}

} // namespace
} // namespace lv
