/*
 * Ends a held animation and ties a callback to reduce motion coming on.
 */
#include "ui/design/animationslot.h"

#include "platform/system/accessibilitysettings.h"

namespace lv {

void AnimationSlot::end()
{
    if (QAbstractAnimation* animation = m_animation.data()) {
        // Emptied before stop(), so a nested end() finds nothing; deleteLater() because end() can
        // run from the animation's own finished signal.
        m_animation.clear();
        animation->stop();
        animation->deleteLater();
    }
}

void whenMotionReduced(const AccessibilitySettings& settings, QObject* context, std::function<void()> settle)
{
    QObject::connect(&settings, &AccessibilitySettings::reduceMotionChanged, context,
                     [&settings, settle = std::move(settle)] {
                         if (settings.reduceMotion())
                             settle();
                     });
}

} // namespace lv
