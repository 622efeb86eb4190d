/*
 * Animates a view's bounceScale from 1 to the style's peak and back when a new trigger value
 * arrives. The end of the animation and a switch to reduced motion both go through stop(), which
 * leaves the scale at 1.
 */
#include "ui/design/symbolbouncemodifier.h"

#include "platform/system/accessibilitysettings.h"
#include "ui/design/symbolview.h"

#include <QPropertyAnimation>

namespace lv {

SymbolBounceModifier::SymbolBounceModifier(SymbolView* view, const AccessibilitySettings& settings,
                                           LVMotion::SymbolBounce style)
    : QObject(view)
    , m_view(view)
    , m_settings(settings)
    , m_style(style)
{
    whenMotionReduced(m_settings, this, [this] { stop(); });
}

void SymbolBounceModifier::setTrigger(const QVariant& trigger)
{
    // The first valid value differs from the initial invalid QVariant, so it bounces too.
    if (trigger == m_trigger)
        return;
    // Stored before the motion check, so a change that arrives under reduced motion is used up and
    // doesn't bounce later.
    m_trigger = trigger;
    if (m_settings.reduceMotion() || !m_view)
        return;
    auto* animation = m_animation.replace(new QPropertyAnimation(m_view, "bounceScale", this));
    animation->setDuration(m_style.durationMs);
    animation->setKeyValueAt(0, 1.0);
    animation->setKeyValueAt(0.5, m_style.peakScale);
    animation->setKeyValueAt(1, 1.0);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    connect(animation, &QAbstractAnimation::finished, this, &SymbolBounceModifier::stop);
    animation->start();
}

void SymbolBounceModifier::stop()
{
    m_animation.end();
    if (m_view)
        m_view->setBounceScale(1);
}

} // namespace lv
