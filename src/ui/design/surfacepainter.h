#pragma once

#include "ui/design/surfacestyle.h"

#include <QPalette>

class QPainter;

namespace lv {

// Paints a surface's background and outline, the one place views take them from.
// A material is a palette colour at a fixed alpha over what lies behind.
class SurfacePainter {
public:
    static void paint(QPainter& painter, const SurfaceShape& shape, SurfaceRole role,
                      const AccessibilitySettings& settings, qreal devicePixelRatio, const QPalette& palette);
    static QColor fill(const SurfaceStyle& style, const QPalette& palette);
    // The one-pixel divider along the bottom edge of a bar.
    static void paintBottomDivider(QPainter& painter, const QRectF& rect, const QPalette& palette);
};

} // namespace lv
