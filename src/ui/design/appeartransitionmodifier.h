#pragma once

#include "ui/design/animationslot.h"

#include <QObject>
#include <QPointer>
#include <QTransform>

class QWidget;

namespace lv {

class AccessibilitySettings;
class AppearEffect;

// Shows and hides a widget with the transition of views that come and go: it fades
// in while it moves up 4 pixels into place and grows from 0.96 of its size about its
// centre, and back out. Under reduce motion the widget shows and hides at once.
class AppearTransitionModifier : public QObject {
    Q_OBJECT

public:
    static constexpr qreal kOffset = 4;
    static constexpr qreal kScale = 0.96;

    // `settings` must outlive this object, which the widget owns.
    AppearTransitionModifier(QWidget* widget, const AccessibilitySettings& settings);

    void setShown(bool shown);
    bool isShown() const { return m_shown; }
    bool isAnimating() const { return m_animation.isRunning(); }
    // 0 hidden, 1 in place; what the widget shows now.
    qreal progress() const;
    // Where the widget's picture, `rect`, is drawn at `progress`.
    static QTransform placement(const QRectF& rect, qreal progress);

private:
    void settle();

    QPointer<QWidget> m_widget;
    const AccessibilitySettings& m_settings;
    bool m_shown;
    QPointer<AppearEffect> m_effect;
    AnimationSlot m_animation;
};

} // namespace lv
