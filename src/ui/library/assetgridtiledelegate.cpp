/*
 * Paints the tiles of the asset grid and interprets mouse releases on them, keeping no state of
 * its own. Both paths cast the model to AssetGridModel and work by row. Painting pulls the asset,
 * its flags and its picture from that model. A click leaves as a signal, or goes straight back to
 * the model when it asks for a retry.
 */
#include "ui/library/assetgridtiledelegate.h"

#include "ui/library/assetgridmodel.h"
#include "ui/library/assetgridscrollview.h"
#include "ui/library/thumbnailview.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionFocusRect>

namespace lv {

AssetGridTileDelegate::AssetGridTileDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
{
}

void AssetGridTileDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const
{
    // index.model() gives a const model, hence the const_cast. Any other model type yields null
    // and the tile stays unpainted.
    auto* grid = qobject_cast<AssetGridModel*>(const_cast<QAbstractItemModel*>(index.model()));
    if (!grid)
        return;
    const int row = index.row();
    // A sliver of a tile at the viewport's edge is drawn but does not load: only shown tiles keep loaders.
    const auto* view = qobject_cast<const AssetGridScrollView*>(option.widget);
    // Without an AssetGridScrollView to ask, the tile counts as shown.
    const bool shows = !view || AssetGridScrollView::showsTile(option.rect, view->viewport()->rect());
    ThumbnailView::paint(*painter, option.rect, option.palette, grid->asset(row), grid->isSelected(row),
                         grid->isExported(row), grid->picture(row, painter->device()->devicePixelRatioF(), shows));
    // The tile the arrow keys reached, for Space and Enter.
    if (option.state & QStyle::State_HasFocus) {
        QStyleOptionFocusRect focus;
        // Only the QStyleOption part is assigned, since a view item option is not a focus option.
        focus.QStyleOption::operator=(option);
        QStyle* style = option.widget ? option.widget->style() : QApplication::style();
        style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, option.widget);
    }
}

QSize AssetGridTileDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    // The picture alone: the grid keeps the gaps around it.
    return {ThumbnailView::kSide, ThumbnailView::kSide};
}

bool AssetGridTileDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                        const QModelIndex& index)
{
    auto* grid = qobject_cast<AssetGridModel*>(model);
    if (!grid || event->type() != QEvent::MouseButtonRelease)
        return false;
    const auto* click = static_cast<QMouseEvent*>(event);
    // A press that ends outside the tile selects nothing.
    if (click->button() != Qt::LeftButton || !option.rect.contains(click->position().toPoint()))
        return false;
    const int row = index.row();
    // Tested before the selection, so a click on Retry leaves the selection alone. The area counts
    // only while the thumbnail has failed; otherwise it belongs to the picture.
    if (grid->data(index, AssetGridModel::ThumbnailFailedRole).toBool()
        && ThumbnailView::retryRect(option.rect).contains(click->position().toPoint())) {
        grid->retryThumbnail(row);
        return true;
    }
    if (click->modifiers().testFlag(Qt::ControlModifier) && grid->isSelected(row))
        emit clearRequested();
    else
        emit selectRequested(grid->asset(row));
    return true;
}

} // namespace lv
