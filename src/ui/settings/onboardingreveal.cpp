/*
 * Moves registered widgets between a hidden and a shown look. An element enters through add, which
 * gives it the look of the current state; apply then either jumps to the new look or starts one
 * animation per element. Fading works through a graphics opacity effect that exists only while an
 * element is hidden or in motion. Scale and shift go to the element's RevealSymbol, if it has one.
 */
#include "ui/settings/onboardingreveal.h"

#include "ui/settings/revealsymbol.h"

#include <QGraphicsOpacityEffect>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QSequentialAnimationGroup>
#include <QWidget>

namespace lv {

namespace {

// No start value is set, so the animation starts from whatever the property holds when it begins
// to run. A reveal reversed at opacity 0.4 fades out from 0.4 instead of jumping.
QPropertyAnimation* tween(QObject* target, const QByteArray& property, qreal to, int durationMs)
{
    auto* animation = new QPropertyAnimation(target, property);
    animation->setEndValue(to);
    animation->setDuration(durationMs);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    return animation;
}

} // namespace

void OnboardingReveal::add(QWidget* element, RevealSymbol* symbol, HiddenLook hidden, Timing timing)
{
    m_elements.append({element, symbol, nullptr, hidden, timing});
    setLook(m_elements.last(), m_revealed);
}

// The opacity counts only when an effect is created; an existing one keeps its value, which is why
// setLook sets 0 once more.
QGraphicsOpacityEffect* OnboardingReveal::effect(Element& element, qreal opacity)
{
    if (!element.effect) {
        element.effect = new QGraphicsOpacityEffect(element.widget);
        element.effect->setOpacity(opacity);
        element.widget->setGraphicsEffect(element.effect);
    }
    return element.effect;
}

void OnboardingReveal::dropEffect(Element& element)
{
    // Setting null makes the widget delete the effect, and the element's QPointer then reads null.
    if (element.widget && element.effect)
        element.widget->setGraphicsEffect(nullptr);
}

void OnboardingReveal::setLook(Element& element, bool revealed)
{
    if (revealed)
        dropEffect(element);
    else
        effect(element, 0)->setOpacity(0);
    if (element.symbol) {
        element.symbol->setScale(revealed ? 1 : element.hidden.scale);
        element.symbol->setShift(revealed ? 0 : element.hidden.shift);
    }
}

QAbstractAnimation* OnboardingReveal::animation(Element& element, bool revealed)
{
    auto* together = new QParallelAnimationGroup;
    // A fully shown element has no effect, so hiding begins with a new one at 1 and the element
    // stays visible during its delay.
    together->addAnimation(tween(effect(element, 1), "opacity", revealed ? 1 : 0, element.timing.durationMs));
    if (element.symbol) {
        together->addAnimation(
            tween(element.symbol, "scale", revealed ? 1 : element.hidden.scale, element.timing.durationMs));
        together->addAnimation(
            tween(element.symbol, "shift", revealed ? 0 : element.hidden.shift, element.timing.durationMs));
    }
    auto* sequence = new QSequentialAnimationGroup(this);
    sequence->addPause(element.timing.delayMs);
    sequence->addAnimation(together);
    if (revealed) {
        // Stopping an animation early does not emit finished, so an interrupted reveal keeps its
        // effect for the next change. The element is looked up by widget because a later add may
        // move the list's storage.
        connect(sequence, &QAbstractAnimation::finished, this, [this, widget = element.widget] {
            for (Element& candidate : m_elements) {
                if (candidate.widget == widget)
                    dropEffect(candidate);
            }
        });
    }
    return sequence;
}

void OnboardingReveal::apply(bool revealed, bool reduceMotion)
{
    // Finished animations leave null pointers in the list, so after an animated change a repeat
    // call does not return here.
    if (revealed == m_revealed && m_animations.isEmpty())
        return;
    m_revealed = revealed;
    for (const QPointer<QAbstractAnimation>& running : std::as_const(m_animations)) {
        if (running)
            running->stop();
    }
    m_animations.clear();
    for (Element& element : m_elements) {
        if (!element.widget)
            continue;
        if (reduceMotion || element.timing.durationMs == 0) {
            setLook(element, revealed);
            continue;
        }
        QAbstractAnimation* running = animation(element, revealed);
        m_animations.append(running);
        running->start(QAbstractAnimation::DeleteWhenStopped);
    }
}

qreal OnboardingReveal::opacity(const QWidget* element) const
{
    for (const Element& candidate : m_elements) {
        if (candidate.widget == element)
            return candidate.effect ? candidate.effect->opacity() : 1;
    }
    return 1;
}

} // namespace lv
