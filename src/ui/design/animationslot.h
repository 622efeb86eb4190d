#pragma once

#include <QAbstractAnimation>
#include <QPointer>

#include <functional>

namespace lv {

class AccessibilitySettings;

// The one animation a modifier runs at a time: a new one ends the last, and ending
// stops and frees it. The slot's owner must be the animation's parent.
class AnimationSlot {
public:
    template <class Animation>
    Animation* replace(Animation* animation)
    {
        end();
        m_animation = animation;
        return animation;
    }
    void end();
    bool isRunning() const { return m_animation && m_animation->state() == QAbstractAnimation::Running; }
    bool holds(const QAbstractAnimation* animation) const { return m_animation == animation; }

private:
    QPointer<QAbstractAnimation> m_animation;
};

// Calls `settle` whenever reduce motion comes on, while `context` lives.
void whenMotionReduced(const AccessibilitySettings& settings, QObject* context, std::function<void()> settle);

} // namespace lv
