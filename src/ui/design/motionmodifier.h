#pragma once

#include "ui/design/animationslot.h"
#include "ui/design/lvmotion.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QVariant>

namespace lv {

class AccessibilitySettings;

// Animates one property of a target towards each new value; under reduce motion the
// property takes the value at once, and an animation running when reduce motion comes
// on ends at its final value.
class MotionModifier : public QObject {
    Q_OBJECT

public:
    // `settings` must outlive this object, which the target owns.
    MotionModifier(QObject* target, QByteArray property, LVMotion::Animation animation,
                   const AccessibilitySettings& settings);

    // A value equal to the one last set changes nothing.
    void setValue(const QVariant& value);
    QVariant value() const { return m_value; }
    bool isAnimating() const { return m_running.isRunning(); }

private:
    void finish();

    QPointer<QObject> m_target;
    QByteArray m_property;
    LVMotion::Animation m_animation;
    const AccessibilitySettings& m_settings;
    QVariant m_value;
    AnimationSlot m_running;
};

} // namespace lv
