/*
 * Draws a surface in two layers: a fill chosen from its style, then an optional outline on top.
 * The style and the outline are decided by surfaceStyle() and surfaceOutline() from the role and
 * the accessibility settings; the code here only turns them into palette colours and paths. The
 * painter's state is saved and restored around a surface, so callers keep their pen and hints.
 */
#include "ui/design/surfacepainter.h"

#include "platform/system/accessibilitysettings.h"
#include "ui/design/lvpalette.h"

#include <QPainter>
#include <QPainterPath>

namespace lv {

namespace {

// The remaining alpha lets the backdrop through: 0.55 for thin shows the most of it, 0.92 for bar
// the least. Bars take the button colour, the others the base colour.
QColor materialColour(SurfaceStyle::MaterialRole role, const QPalette& palette)
{
    switch (role) {
    case SurfaceStyle::MaterialRole::thin:
        return LvPalette::withOpacity(palette.color(QPalette::Base), 0.55);
    case SurfaceStyle::MaterialRole::bar:
        return LvPalette::withOpacity(palette.color(QPalette::Button), 0.92);
    case SurfaceStyle::MaterialRole::regular:
        break;
    }
    return LvPalette::withOpacity(palette.color(QPalette::Base), 0.8);
}

QPainterPath pathOf(const QRectF& rect, const SurfaceShape& shape)
{
    QPainterPath path;
    if (shape.isPlainRectangle())
        path.addRect(rect);
    else
        path.addRoundedRect(rect, shape.cornerRadius, shape.cornerRadius);
    return path;
}

} // namespace

QColor SurfacePainter::fill(const SurfaceStyle& style, const QPalette& palette)
{
    // A material style without a role falls through to the opaque-style window colour below.
    if (style.kind == SurfaceStyle::Kind::material && style.material)
        return materialColour(*style.material, palette);
    if (style.kind == SurfaceStyle::Kind::glass)
        return materialColour(SurfaceStyle::MaterialRole::regular, palette);
    return palette.color(QPalette::Window);
}

void SurfacePainter::paint(QPainter& painter, const SurfaceShape& shape, SurfaceRole role,
                           const AccessibilitySettings& settings, qreal devicePixelRatio, const QPalette& palette)
{
    const SurfaceStyle style = surfaceStyle(role, settings);
    const QPainterPath path = pathOf(shape.rect, shape);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(path, fill(style, palette));
    // The outline is absent for plain rectangles and for materials at normal contrast, which then
    // get the fill alone.
    if (const auto outline = surfaceOutline(style, settings.increasedContrast(), shape, devicePixelRatio)) {
        QPen pen(LvPalette::withOpacity(LvPalette::primary(palette), outline->opacity), outline->width);
        pen.setCapStyle(Qt::FlatCap);
        pen.setJoinStyle(Qt::MiterJoin);
        painter.setPen(pen);
        // A stroke is centred on its path, so half its width would fall outside the surface and be
        // clipped at a widget's edge. At a device ratio of 2 the width is 0.5, and moving the path
        // in by 0.25 keeps the whole line inside.
        const qreal inset = outline->width / 2;
        painter.drawPath(pathOf(shape.rect.adjusted(inset, inset, -inset, -inset), shape));
    }
    painter.restore();
}

// QRectF's bottom() is the true edge, unlike QRect's, so for a rectangle from 0 to 40 the row
// covers 39 to 40. The height is one logical pixel.
void SurfacePainter::paintBottomDivider(QPainter& painter, const QRectF& rect, const QPalette& palette)
{
    // A filled row, not a line: the raster engine draws a line with an alpha pen pixel
    // by pixel and spreads the pixels over its worker threads.
    painter.fillRect(QRectF(rect.left(), rect.bottom() - 1, rect.width(), 1), LvPalette::quaternary(palette));
}

} // namespace lv
