/*
 * Checks which surface style a role gets and when its shape gets an outline. The first test walks
 * all combinations of role, transparency, contrast, radius and scale against a small table,
 * computing the expected result beside the real one. The second sets the desktop and the override
 * against each other. In both, the choice flows from the accessibility settings into
 * surfaceStyle().
 */
#include "ui/design/surfacestyle.h"

#include "platform/system/accessibilitysettings.h"
#include "support/fakedesktopaccessibility.h"

#include <gtest/gtest.h>

namespace lv {
namespace {

using Material = SurfaceStyle::MaterialRole;

// One row of the expected table: the material a role takes while transparency is not reduced.
struct RoleCase {
    SurfaceRole role;
    Material material;
};

// Every role, with reduce transparency on and off, standard and increased contrast,
// a plain and a rounded shape, at three display scales.
TEST(SurfaceStyleTest, OneTableForEveryRoleTransparencyContrastAndShape)
{
    const QList<RoleCase> roles = {{SurfaceRole::panel, Material::regular},
                                   {SurfaceRole::overlay, Material::thin},
                                   {SurfaceRole::floatingPanel, Material::regular},
                                   {SurfaceRole::bar, Material::bar},
                                   {SurfaceRole::toolbarAccessory, Material::bar}};
    // A role added to the code but not to this table fails here instead of going untested.
    ASSERT_EQ(allSurfaceRoles().size(), roles.size());
    test::FakeDesktopAccessibility desktop;
    AccessibilitySettings settings(desktop);
    for (const RoleCase& role : roles) {
        for (const bool reduceTransparency : {false, true}) {
            for (const bool contrast : {false, true}) {
                settings.setOverrides({.reduceTransparency = reduceTransparency, .increasedContrast = contrast});
                const SurfaceStyle style = surfaceStyle(role.role, settings);
                // Contrast plays no part in the style itself; it matters for the outline below.
                const SurfaceStyle expected =
                    reduceTransparency ? SurfaceStyle::solid() : SurfaceStyle::ofMaterial(role.material);
                EXPECT_EQ(style, expected) << int(role.role) << reduceTransparency << contrast;
                for (const qreal radius : {0.0, 8.0}) {
                    for (const qreal scale : {0.5, 1.0, 2.0}) {
                        const auto outline = surfaceOutline(style, settings.increasedContrast(), {{}, radius}, scale);
                        // A square shape gets no outline at all. A rounded one gets it when either
                        // setting is on.
                        const bool outlined = radius > 0 && (reduceTransparency || contrast);
                        ASSERT_EQ(outline.has_value(), outlined) << int(role.role) << reduceTransparency << contrast
                                                                 << radius << scale;
                        if (outline) {
                            // Increased contrast decides the opacity, also when transparency is
                            // reduced at the same time.
                            EXPECT_DOUBLE_EQ(outline->opacity, contrast ? 0.75 : 0.18);
                            // Above a scale of 1 the line is one device pixel wide, so 0.5 at
                            // scale 2. At scale 0.5 it stays at 1.0 instead of growing to 2.
                            EXPECT_DOUBLE_EQ(outline->width, scale > 1 ? 1 / scale : 1.0);
                        }
                    }
                }
            }
        }
    }
}

TEST(SurfaceStyleTest, TheOverrideBeatsTheDesktopBothWays)
{
    test::FakeDesktopAccessibility desktop;
    desktop.set({.reduceTransparency = true});
    AccessibilitySettings settings(desktop);
    EXPECT_EQ(surfaceStyle(SurfaceRole::panel, settings), SurfaceStyle::solid());
    settings.setOverrides({.reduceTransparency = false});
    EXPECT_EQ(surfaceStyle(SurfaceRole::panel, settings), SurfaceStyle::ofMaterial(Material::regular));
    // Clearing the desktop's request leaves the override as the one reason for a solid surface.
    desktop.set({});
    settings.setOverrides({.reduceTransparency = true});
    EXPECT_EQ(surfaceStyle(SurfaceRole::bar, settings), SurfaceStyle::solid());
}

} // namespace
} // namespace lv
