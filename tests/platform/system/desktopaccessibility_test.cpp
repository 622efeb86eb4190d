/*
 * Tests how one desktop setting, given by namespace, key and value, changes a
 * DesktopAccessibility. withSetting returns the changed value, and a setting it does not know
 * leaves it as it was.
 */
#include "platform/system/desktopaccessibility.h"

#include <gtest/gtest.h>

namespace lv {
namespace {

struct SettingCase {
    const char* settingNamespace;
    const char* key;
    QVariant value;
    DesktopAccessibility expected;
};

class DesktopAccessibilityTest : public ::testing::TestWithParam<SettingCase> {};

TEST_P(DesktopAccessibilityTest, FollowsOnlyTheAnimationAndHighContrastSettings)
{
    const SettingCase& c = GetParam();
    // Starts with everything off, so an ignored setting compares equal to the empty value.
    EXPECT_EQ(DesktopAccessibility{}.withSetting(QString::fromLatin1(c.settingNamespace),
                                                 QString::fromLatin1(c.key), c.value),
              c.expected);
}

// Animations count in reverse: switched off, they mean reduced motion. A key under the other
// namespace is ignored, and so is a value that is not a bool, such as the string "false" or the
// number 1.
INSTANTIATE_TEST_SUITE_P(
    Table, DesktopAccessibilityTest,
    ::testing::Values(SettingCase{"org.gnome.desktop.interface", "enable-animations", false, {.reduceMotion = true}},
                      SettingCase{"org.gnome.desktop.interface", "enable-animations", true, {}},
                      SettingCase{"org.gnome.desktop.a11y.interface", "high-contrast", true,
                                  {.increasedContrast = true}},
                      SettingCase{"org.gnome.desktop.a11y.interface", "enable-animations", false, {}},
                      SettingCase{"org.gnome.desktop.interface", "high-contrast", true, {}},
                      SettingCase{"org.gnome.desktop.interface", "enable-animations", QStringLiteral("false"), {}},
                      SettingCase{"org.gnome.desktop.a11y.interface", "high-contrast", 1, {}}));

} // namespace
} // namespace lv
