#pragma once

#include <QStyledItemDelegate>

namespace lv {

// Paints a month's cover tile, ringed while the keyboard focus is on it; its covers
// start loading on its first paint.
class MonthTileDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

} // namespace lv
