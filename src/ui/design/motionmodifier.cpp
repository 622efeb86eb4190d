/*
 * Keeps the wanted value in m_value and brings the target's property to it, by an animation or at
 * once through finish().
 */
#include "ui/design/motionmodifier.h"

#include "platform/system/accessibilitysettings.h"

#include <QPropertyAnimation>

namespace lv {

MotionModifier::MotionModifier(QObject* target, QByteArray property, LVMotion::Animation animation,
                               const AccessibilitySettings& settings)
    : QObject(target)
    , m_target(target)
    , m_property(std::move(property))
    , m_animation(std::move(animation))
    , m_settings(settings)
    , m_value(target->property(m_property.constData()))
{
    // Ends a running animation on its final value when motion becomes reduced.
    whenMotionReduced(m_settings, this, [this] { finish(); });
}

void MotionModifier::setValue(const QVariant& value)
{
    if (value == m_value)
        return;
    // Stored before anything else, because finish() writes m_value to the target.
    m_value = value;
    if (m_settings.reduceMotion() || !m_target) {
        finish();
        return;
    }
    // No start value is set, so the animation begins from what the property holds when it starts.
    auto* animation = m_running.replace(new QPropertyAnimation(m_target, m_property, this));
    animation->setDuration(m_animation.durationMs);
    animation->setEasingCurve(m_animation.curve);
    animation->setEndValue(value);
    connect(animation, &QAbstractAnimation::finished, this, [this] { m_running.end(); });
    animation->start();
}

void MotionModifier::finish()
{
    // The animation ends first, so it cannot overwrite the value set below.
    m_running.end();
    if (m_target)
        m_target->setProperty(m_property.constData(), m_value);
}

} // namespace lv
