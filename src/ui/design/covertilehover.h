#pragma once

#include <QHash>
#include <QObject>
#include <QPersistentModelIndex>

class QVariantAnimation;

namespace lv {

class AccessibilitySettings;

// The hover zoom of the cover tiles of one item view: the tile under the pointer
// grows to the hover scale and the one it left shrinks back, on the snappy spring;
// under reduce motion at once. The view repaints on changed().
class CoverTileHover : public QObject {
    Q_OBJECT

public:
    // `settings` must outlive this object.
    explicit CoverTileHover(const AccessibilitySettings& settings, QObject* parent = nullptr);

    // An invalid index: no tile is hovered.
    void setHovered(const QModelIndex& index);
    qreal scale(const QModelIndex& index) const;
    bool isAnimating() const;

signals:
    void changed();

private:
    void animate(const QPersistentModelIndex& index, qreal target);
    void settleAll();

    const AccessibilitySettings& m_settings;
    QPersistentModelIndex m_hovered;
    QHash<QPersistentModelIndex, qreal> m_scales;
    QHash<QPersistentModelIndex, QVariantAnimation*> m_animations;
};

} // namespace lv
