#pragma once

#include <QStyledItemDelegate>

namespace lv {

class CoverTileHover;

// Paints a folder child's cover tile at the hover zoom of its row; the first paint
// of an album's tile asks for its cover.
class FolderTileDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    // `hover` outlives the delegate.
    FolderTileDelegate(const CoverTileHover& hover, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    const CoverTileHover& m_hover;
};

} // namespace lv
