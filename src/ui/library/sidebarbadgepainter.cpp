/*
 * Paints the two parts of a sidebar row, title and badge, from a shared cache of laid-out texts.
 * The badge painter answers the last free x before the badge, from which a caller can bound the
 * title's rectangle. It may leave the painter with the caption font and the tone as pen, while the
 * title is drawn in whatever font and pen are set, so a caller that paints the badge first has to
 * set both again.
 */
#include "ui/library/sidebarbadgepainter.h"

#include "platform/async/mainthread.h"
#include "ui/design/icons.h"
#include "ui/design/lvpalette.h"
#include "ui/design/typography.h"

#include <QHash>
#include <QPainter>
#include <QStaticText>
#include <QStyleOptionViewItem>

#include <cmath>

namespace lv {

namespace {

constexpr int kSpacing = 8;
constexpr int kSymbolSide = 12;
constexpr qsizetype kLaidOutTexts = 512;

// Sidebar texts laid out once per text and font: shaping them was most of a row's
// repaint, and a record change repaints the same titles and badges again and again.
const QStaticText& laidOut(const QString& text, const QFont& font)
{
    // The cache is a plain static without a lock, so it must stay on one thread.
    assertMainThread();
    static QHash<std::pair<QFont, QString>, QStaticText> texts;
    const std::pair<QFont, QString> key{font, text};
    auto found = texts.constFind(key);
    if (found != texts.cend())
        return *found;
    // The whole cache is dropped when full: the 513th distinct pair clears the 512 before it and
    // starts again with one entry. A returned reference therefore holds only until the next call
    // and must be used at once.
    if (texts.size() >= kLaidOutTexts)
        texts.clear();
    QStaticText laid(text);
    laid.setTextFormat(Qt::PlainText);
    // Laid out for this font now, so that size() is right before the text is first painted.
    laid.prepare(QTransform(), font);
    return *texts.insert(key, laid);
}

// Draws `text` in the painter's font with its left edge at `left`, centred on the row.
int drawLaidOut(QPainter& painter, int left, const QRect& row, const QString& text)
{
    const QStaticText& laid = laidOut(text, painter.font());
    const QSizeF size = laid.size();
    painter.drawStaticText(QPointF(left, row.top() + (row.height() - size.height()) / 2), laid);
    return int(std::ceil(size.width()));
}

} // namespace

void paintSidebarTitle(QPainter& painter, const QRect& rect, const QString& title)
{
    // Without width there is no room even for an ellipsis.
    if (rect.width() <= 0)
        return;
    // Elision is computed only for a title that is too wide; one that fits is drawn from the
    // layout just measured.
    const bool fits = laidOut(title, painter.font()).size().width() <= rect.width();
    drawLaidOut(painter, rect.left(), rect,
                fits ? title : QFontMetrics(painter.font()).elidedText(title, Qt::ElideRight, rect.width()));
}

QColor sidebarToneColour(TimelineRowBadge::Tone tone, const QPalette& palette)
{
    switch (tone) {
    case TimelineRowBadge::Tone::orange:
        return LvPalette::orange();
    case TimelineRowBadge::Tone::green:
        return LvPalette::green();
    case TimelineRowBadge::Tone::secondary:
        break;
    }
    return LvPalette::secondary(palette);
}

int paintSidebarBadge(QPainter& painter, const TimelineRowBadge& badge, const QRect& row,
                      const QStyleOptionViewItem& option)
{
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    const QColor tone = selected ? option.palette.color(QPalette::HighlightedText)
                                 : sidebarToneColour(badge.tone, option.palette);
    int trailing = row.right();
    if (!badge.symbol.isEmpty()) {
        // Rendered at the device's pixel ratio to stay sharp on high-density screens.
        const QPixmap symbol = Icons::pixmap(badge.symbol, kSymbolSide, tone, painter.device()->devicePixelRatioF());
        // QRect::right() is the last pixel inside, hence the + 1. In a row from 0 to 199 the
        // symbol covers 188 to 199 and the answer is 179, which leaves 180 to 187 as the gap.
        painter.drawPixmap(trailing - kSymbolSide + 1, row.center().y() - kSymbolSide / 2, symbol);
        trailing -= kSymbolSide + kSpacing;
    } else if (!badge.text.isEmpty()) {
        const QFont caption = Typography::font(Typography::Style::caption, option.font);
        // Must come before drawLaidOut(), which takes its font from the painter.
        painter.setFont(caption);
        painter.setPen(tone);
        // Rounded up so that the text is not cut short: a width of 29.3 counts as 30, so with a
        // right edge of 199 the text starts at 170 and the answer is 161.
        const int width = int(std::ceil(laidOut(badge.text, caption).size().width()));
        drawLaidOut(painter, trailing - width + 1, row, badge.text);
        trailing -= width + kSpacing;
    }
    return trailing;
}

} // namespace lv
