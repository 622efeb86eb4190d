#pragma once

#include <QFont>
#include <QHash>
#include <QStyledItemDelegate>
#include <QTimer>

class QAbstractItemView;

namespace lv {

// Paints a timeline row: its name, and at the trailing edge the row's badge (a
// share, a count, "N left", a check mark) with the spinner of the month being
// exported, all spinners turning on one shared timer.
class TimelineSidebarDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    static constexpr int kSpinnerSide = 10;

    explicit TimelineSidebarDelegate(QAbstractItemView* view);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Runs the shared timer while some row shows a spinner.
    void setSpinning(bool spinning);
    bool isSpinning() const { return m_timer.isActive(); }

private:
    QAbstractItemView* m_view;
    QTimer m_timer;
    int m_phase = 0;
    mutable QHash<std::pair<QFont, QString>, QSize> m_sizes;
};

} // namespace lv
