#pragma once

#include <QStyledItemDelegate>

namespace lv {

// Paints a collections sidebar row: a section's header in small secondary capitals,
// or a collection's symbol, its title and, at the trailing edge, its badge.
class CollectionsSidebarDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

} // namespace lv
