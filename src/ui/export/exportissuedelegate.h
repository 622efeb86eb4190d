#pragma once

#include "platform/core/date.h"
#include "platform/core/relativedateformatter.h"

#include <QHash>
#include <QStyledItemDelegate>

#include <functional>

namespace lv {

class ExportIssueRow;
class ExportIssuesModel;
struct ExportIssue;

// Paints the issues list: a section's header row (symbol, title, count) and each
// issue row with its texts and Retry button. The relative times are made while a
// row is painted, against `now` of that moment.
class ExportIssueDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    ExportIssueDelegate(const ExportIssuesModel& model, std::function<Date()> now, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // Space or Enter on the current row: its Retry, when it offers one.
    bool pressRetry(const QModelIndex& index);
    // The row offers a Retry that may be pressed now.
    bool canPressRetry(const QModelIndex& index) const;
    // Over Retry, its help.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    // Where an issue row drawn in `rowRect` has its Retry button; empty without one.
    QRect retryButtonRect(const QRect& rowRect, const QModelIndex& index) const;
    // How many status texts were made, for measurements.
    qint64 statusTextsMade() const { return m_statusTexts; }

signals:
    void retryClicked(const ExportIssue& issue);

private:
    struct Fonts;
    const Fonts& fonts() const;
    ExportIssueRow rowAt(const QModelIndex& index) const;
    int explanationHeight(const QString& text, int width) const;
    void paintHeader(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
    void paintIssue(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
    void paintRetryButton(QPainter* painter, const QStyleOptionViewItem& option, const QRect& rect,
                          bool enabled) const;

    const ExportIssuesModel& m_model;
    std::function<Date()> m_now;
    RelativeDateFormatter m_formatter;
    // Explanations repeat across rows: their wrapped heights by width.
    mutable QHash<QPair<QString, int>, int> m_explanationHeights;
    mutable qint64 m_statusTexts = 0;
    QPersistentModelIndex m_pressed;
};

} // namespace lv
