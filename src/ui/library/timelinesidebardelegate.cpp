#include "ui/library/timelinesidebardelegate.h"

#include "ui/design/icons.h"
#include "ui/design/lvpalette.h"
#include "ui/design/typography.h"
#include "ui/library/timelinesidebarmodel.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QPainter>

namespace lv {

namespace {

constexpr int kSpacing = 8;
constexpr int kSymbolSide = 12;
constexpr int kPhases = 12;

QColor toneColour(TimelineRowBadge::Tone tone, const QPalette& palette)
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

} // namespace

TimelineSidebarDelegate::TimelineSidebarDelegate(QAbstractItemView* view)
    : QStyledItemDelegate(view)
    , m_view(view)
{
    m_timer.setInterval(80);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_phase = (m_phase + 1) % kPhases;
        m_view->viewport()->update();
    });
}

void TimelineSidebarDelegate::setSpinning(bool spinning)
{
    if (spinning && !m_timer.isActive())
        m_timer.start();
    else if (!spinning)
        m_timer.stop();
}

QSize TimelineSidebarDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(std::max(size.height(), 24));
    return size;
}

void TimelineSidebarDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const
{
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    const auto* model = qobject_cast<const TimelineSidebarModel*>(index.model());
    if (!model)
        return QStyledItemDelegate::paint(painter, option, index);
    const TimelineRowBadge badge = model->badge(index);
    const QStyle* style = item.widget ? item.widget->style() : QApplication::style();
    // The row's background and selection as the style draws them, the text by hand.
    item.text.clear();
    style->drawControl(QStyle::CE_ItemViewItem, &item, painter, item.widget);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect row = option.rect.adjusted(4, 0, -kSpacing, 0);
    const QFont caption = Typography::font(Typography::Style::caption, option.font);
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    // On the selection's colour the badge takes the selected text's colour, to stay legible.
    const QColor tone = selected ? option.palette.color(QPalette::HighlightedText) : toneColour(badge.tone, option.palette);
    int trailing = row.right();
    if (!badge.symbol.isEmpty()) {
        const QPixmap symbol = Icons::pixmap(badge.symbol, kSymbolSide, tone, painter->device()->devicePixelRatioF());
        painter->drawPixmap(trailing - kSymbolSide + 1, row.center().y() - kSymbolSide / 2, symbol);
        trailing -= kSymbolSide + kSpacing;
    } else if (!badge.text.isEmpty()) {
        painter->setFont(caption);
        painter->setPen(tone);
        const int width = QFontMetrics(caption).horizontalAdvance(badge.text);
        painter->drawText(QRect(trailing - width + 1, row.top(), width, row.height()), Qt::AlignVCenter, badge.text);
        trailing -= width + kSpacing;
    }
    if (badge.spinner) {
        const QRectF spinner(trailing - kSpinnerSide + 1, row.center().y() - kSpinnerSide / 2.0, kSpinnerSide,
                             kSpinnerSide);
        painter->setPen(QPen(LvPalette::secondary(option.palette), 1.5, Qt::SolidLine, Qt::RoundCap));
        painter->drawArc(spinner, -m_phase * (5760 / kPhases), 270 * 16);
        trailing -= kSpinnerSide + kSpacing;
    }
    painter->setFont(option.font);
    painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    const QRect title(item.rect.left() + 4, row.top(), std::max(trailing - item.rect.left() - 4, 0), row.height());
    painter->drawText(title, Qt::AlignVCenter | Qt::AlignLeft,
                      QFontMetrics(option.font).elidedText(index.data().toString(), Qt::ElideRight, title.width()));
    painter->restore();
}

} // namespace lv
