/*
 * Draws a timeline row in layers: the style paints the background and selection, then the badge,
 * the spinner if there is one, and the title go on top, each taking its room from the trailing
 * edge inwards. All spinners share one phase, which a timer advances while setSpinning has it
 * running. Row sizes are measured once for a font and title and then served from a hash.
 */
#include "ui/library/timelinesidebardelegate.h"

#include "ui/design/lvpalette.h"
#include "ui/library/sidebarbadgepainter.h"
#include "ui/library/timelinesidebarmodel.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QPainter>

namespace lv {

namespace {

constexpr int kSpacing = 8;
constexpr int kPhases = 12;
constexpr qsizetype kKeptSizes = 256;

} // namespace

TimelineSidebarDelegate::TimelineSidebarDelegate(QAbstractItemView* view)
    : QStyledItemDelegate(view)
    , m_view(view)
{
    m_timer.setInterval(80);
    // The phase runs from 0 to 11, so a full turn takes 12 ticks of 80 ms, 960 ms. The whole
    // viewport is repainted because the delegate doesn't track which rows spin.
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_phase = (m_phase + 1) % kPhases;
        m_view->viewport()->update();
    });
}

void TimelineSidebarDelegate::setSpinning(bool spinning)
{
    // Calling start() on a running timer would begin its interval again, so frequent calls could
    // keep putting off the next tick.
    if (spinning && !m_timer.isActive())
        m_timer.start();
    else if (!spinning)
        m_timer.stop();
}

QSize TimelineSidebarDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // A row's size follows only its font and title, and the tree asks again on every
    // change of its first row: the style's text layout is kept, not redone.
    const std::pair<QFont, QString> key{option.font, index.data().toString()};
    auto found = m_sizes.constFind(key);
    if (found != m_sizes.cend())
        return *found;
    // Entries for fonts and titles no longer in use are not removed singly; at 256 the whole hash
    // is emptied and fills again as rows are measured.
    if (m_sizes.size() >= kKeptSizes)
        m_sizes.clear();
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(std::max(size.height(), 24));
    return *m_sizes.insert(key, size);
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
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    int trailing = paintSidebarBadge(*painter, badge, row, option);
    if (badge.spinner) {
        const QRectF spinner(trailing - kSpinnerSide + 1, row.center().y() - kSpinnerSide / 2.0, kSpinnerSide,
                             kSpinnerSide);
        painter->setPen(QPen(LvPalette::secondary(option.palette), 1.5, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arc angles in sixteenths of a degree, 5760 to the circle, so one phase is 480
        // units or 30 degrees. The minus sign turns it clockwise: phase 3 starts at -1440, which
        // is -90 degrees.
        painter->drawArc(spinner, -m_phase * (5760 / kPhases), 270 * 16);
        trailing -= kSpinnerSide + kSpacing;
    }
    painter->setFont(option.font);
    painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    // A wide badge in a narrow sidebar can leave no room, and the clamp then gives a width of 0
    // instead of a negative one.
    const QRect title(item.rect.left() + 4, row.top(), std::max(trailing - item.rect.left() - 4, 0), row.height());
    paintSidebarTitle(*painter, title, index.data().toString());
    painter->restore();
}

} // namespace lv
