/*
 * Decides how a surface looks from its role and the accessibility settings, without drawing
 * anything. The role picks the material, and reduced transparency overrides it for every role.
 */
#include "ui/design/surfacestyle.h"

#include "platform/system/accessibilitysettings.h"

#include <algorithm>

namespace lv {

// Kept by hand, so a role added to the enum has to be added here too.
QList<SurfaceRole> allSurfaceRoles()
{
    return {SurfaceRole::panel, SurfaceRole::overlay, SurfaceRole::floatingPanel, SurfaceRole::bar,
            SurfaceRole::toolbarAccessory};
}

namespace {

SurfaceStyle::MaterialRole materialOf(SurfaceRole role)
{
    switch (role) {
    case SurfaceRole::overlay:
        return SurfaceStyle::MaterialRole::thin;
    case SurfaceRole::bar:
    case SurfaceRole::toolbarAccessory:
        return SurfaceStyle::MaterialRole::bar;
    case SurfaceRole::panel:
    case SurfaceRole::floatingPanel:
        break;
    }
    return SurfaceStyle::MaterialRole::regular;
}

} // namespace

SurfaceStyle surfaceStyle(SurfaceRole role, const AccessibilitySettings& settings)
{
    if (settings.reduceTransparency())
        return SurfaceStyle::solid();
    return SurfaceStyle::ofMaterial(materialOf(role));
}

std::optional<SurfaceOutline> surfaceOutline(const SurfaceStyle& style, bool increasedContrast,
                                             const SurfaceShape& shape, qreal devicePixelRatio)
{
    // Solid surfaces lack the translucency that sets them off, so rounded ones are outlined even
    // at normal contrast.
    if (shape.isPlainRectangle() || (style.kind != SurfaceStyle::Kind::solid && !increasedContrast))
        return std::nullopt;
    // The ratio is held at 1 or more, which caps the width at one logical pixel: ratio 2 gives
    // 0.5, and ratio 0.5 still gives 1.
    return SurfaceOutline{increasedContrast ? 0.75 : 0.18, 1.0 / std::max<qreal>(1.0, devicePixelRatio)};
}

} // namespace lv
