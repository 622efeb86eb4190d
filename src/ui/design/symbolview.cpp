/*
 * Paints a symbol pixmap about the widget's centre, scaled by the bounce factor, with an outgoing
 * symbol fading beneath it during a replace. The setters store a value and schedule a repaint, and
 * paintEvent() reads the whole state. An empty m_replaced means that there is nothing to fade out.
 */
#include "ui/design/symbolview.h"

#include "ui/design/icons.h"
#include "ui/design/lvpalette.h"

#include <QPainter>

namespace lv {

SymbolView::SymbolView(QWidget* parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

SymbolView::SymbolView(const QString& symbol, int symbolSize, QWidget* parent)
    : SymbolView(parent)
{
    m_symbol = symbol;
    m_size = symbolSize;
}

void SymbolView::setSymbol(const QString& symbol)
{
    m_symbol = symbol;
    m_replaced.clear();
    m_replaceProgress = 1;
    update();
}

// A replace during a running fade keeps one outgoing symbol: going from A to B and then to C, A
// vanishes and B fades out.
void SymbolView::beginReplace(const QString& symbol)
{
    m_replaced = m_symbol;
    m_symbol = symbol;
    m_replaceProgress = 0;
    update();
}

void SymbolView::setColour(const QColor& colour)
{
    m_colour = colour;
    update();
}

void SymbolView::setSymbolSize(int size)
{
    m_size = size;
    // The size hint follows m_size, so layouts must be told to ask for it again.
    updateGeometry();
    update();
}

void SymbolView::setBounceScale(qreal scale)
{
    m_bounceScale = scale;
    update();
}

void SymbolView::setReplaceProgress(qreal progress)
{
    m_replaceProgress = progress;
    if (progress >= 1)
        m_replaced.clear();
    update();
}

QSize SymbolView::sizeHint() const
{
    return {m_size, m_size};
}

void SymbolView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QColor colour = m_colour.isValid() ? m_colour : LvPalette::secondary(palette());
    const qreal ratio = devicePixelRatioF();
    // With the origin at the centre, the scale grows the symbol about its middle; size 16 spans -8
    // to 8.
    painter.translate(QRectF(rect()).center());
    painter.scale(m_bounceScale, m_bounceScale);
    const QRectF target(-m_size / 2.0, -m_size / 2.0, m_size, m_size);
    if (!m_replaced.isEmpty()) {
        painter.setOpacity(1 - m_replaceProgress);
        painter.drawPixmap(target, Icons::pixmap(m_replaced, m_size, colour, ratio), {});
    }
    painter.setOpacity(m_replaceProgress);
    painter.drawPixmap(target, Icons::pixmap(m_symbol, m_size, colour, ratio), {});
}

} // namespace lv
