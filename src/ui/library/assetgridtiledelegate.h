#pragma once

#include "model/library/assetdescriptor.h"

#include <QStyledItemDelegate>

namespace lv {

// Paints each tile as its thumbnail and turns clicks into selections: a click
// selects (again, when already selected); Ctrl+click on the selected tile clears
// the selection and on another tile selects it; a click on Retry reloads the
// thumbnail. Main thread.
class AssetGridTileDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit AssetGridTileDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

signals:
    void selectRequested(const lv::AssetDescriptor& asset);
    void clearRequested();
};

} // namespace lv
