/*
 * Paints one icon with a variable scale and sideways shift inside a widget of fixed size. Each
 * setter schedules a repaint and leaves the geometry alone, so an animation can drive them without
 * disturbing the surrounding layout.
 */
#include "ui/settings/revealsymbol.h"

#include "ui/design/icons.h"

#include <QPainter>

namespace lv {

RevealSymbol::RevealSymbol(const QString& symbol, int size, QColor colour, QWidget* parent)
    : QWidget(parent)
    , m_symbol(symbol)
    , m_size(size)
    , m_colour(std::move(colour))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(m_size, m_size);
}

void RevealSymbol::setScale(qreal scale)
{
    m_scale = scale;
    update();
}

void RevealSymbol::setShift(qreal shift)
{
    m_shift = shift;
    update();
}

QSize RevealSymbol::sizeHint() const
{
    return {m_size, m_size};
}

void RevealSymbol::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QPixmap pixmap = Icons::pixmap(m_symbol, m_size, m_colour, devicePixelRatioF());
    const QPointF centre = QRectF(rect()).center();
    // Moving the origin before scaling keeps the shift in unscaled pixels. At size 80 and scale
    // 0.92 the icon covers 73.6 pixels, leaving 3.2 on each side when unshifted.
    painter.translate(centre.x() + m_shift, centre.y());
    painter.scale(m_scale, m_scale);
    painter.drawPixmap(QPointF(-m_size / 2.0, -m_size / 2.0), pixmap);
}

} // namespace lv
