#pragma once

#include <QList>
#include <QRectF>

#include <optional>

namespace lv {

class AccessibilitySettings;

// What a surface is; it decides the surface's material.
enum class SurfaceRole { panel, overlay, floatingPanel, bar, toolbarAccessory };

QList<SurfaceRole> allSurfaceRoles();

// How a surface is filled. Glass is never chosen on this desktop: there is no
// behind-window blur, so the roles keep their materials.
struct SurfaceStyle {
    enum class Kind { material, glass, solid };
    enum class MaterialRole { regular, thin, bar };

    Kind kind = Kind::solid;
    // Only for materials.
    std::optional<MaterialRole> material;

    static SurfaceStyle solid() { return {Kind::solid, std::nullopt}; }
    static SurfaceStyle ofMaterial(MaterialRole role) { return {Kind::material, role}; }

    friend bool operator==(const SurfaceStyle&, const SurfaceStyle&) = default;
};

// The shape a surface fills: a plain rectangle without a corner radius.
struct SurfaceShape {
    QRectF rect;
    qreal cornerRadius = 0;

    bool isPlainRectangle() const { return cornerRadius <= 0; }
};

// The hairline around a surface, in the primary foreground colour.
struct SurfaceOutline {
    qreal opacity = 0;
    // In logical pixels: one device pixel, never wider than one.
    qreal width = 0;

    friend bool operator==(const SurfaceOutline&, const SurfaceOutline&) = default;
};

// Reduce transparency gives the solid window background; otherwise the role's material.
SurfaceStyle surfaceStyle(SurfaceRole role, const AccessibilitySettings& settings);
// Rounded shapes are outlined when solid or under increased contrast.
std::optional<SurfaceOutline> surfaceOutline(const SurfaceStyle& style, bool increasedContrast,
                                             const SurfaceShape& shape, qreal devicePixelRatio);

} // namespace lv
