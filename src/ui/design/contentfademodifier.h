#pragma once

#include "ui/design/animationslot.h"

#include <QObject>
#include <QPointer>
#include <QVariant>

#include <functional>

class QWidget;

namespace lv {

class AccessibilitySettings;

// Cross-fades a widget's content whenever the value it shows changes: the old look
// fades out over the new one. Under reduce motion the new content shows at once.
class ContentFadeModifier : public QObject {
    Q_OBJECT

public:
    // `settings` must outlive this object, which the widget owns.
    ContentFadeModifier(QWidget* widget, const AccessibilitySettings& settings);

    // Runs `apply`, which changes the content; a value equal to the last one does not fade.
    void change(const QVariant& value, const std::function<void()>& apply);
    bool isAnimating() const { return m_animation.isRunning(); }

private:
    void finish();

    QPointer<QWidget> m_widget;
    const AccessibilitySettings& m_settings;
    QVariant m_value;
    QPointer<QWidget> m_overlay;
    AnimationSlot m_animation;
};

} // namespace lv
