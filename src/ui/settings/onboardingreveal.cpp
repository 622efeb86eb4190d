#include "ui/settings/onboardingreveal.h"

#include "ui/settings/revealsymbol.h"

#include <QGraphicsOpacityEffect>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QSequentialAnimationGroup>
#include <QWidget>

namespace lv {

namespace {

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
    auto* effect = new QGraphicsOpacityEffect(element);
    element->setGraphicsEffect(effect);
    m_elements.append({element, symbol, effect, hidden, timing});
    setLook(m_elements.last(), m_revealed);
}

void OnboardingReveal::setLook(const Element& element, bool revealed) const
{
    element.effect->setOpacity(revealed ? 1 : 0);
    if (element.symbol) {
        element.symbol->setScale(revealed ? 1 : element.hidden.scale);
        element.symbol->setShift(revealed ? 0 : element.hidden.shift);
    }
}

QAbstractAnimation* OnboardingReveal::animation(const Element& element, bool revealed)
{
    auto* together = new QParallelAnimationGroup;
    together->addAnimation(tween(element.effect, "opacity", revealed ? 1 : 0, element.timing.durationMs));
    if (element.symbol) {
        together->addAnimation(
            tween(element.symbol, "scale", revealed ? 1 : element.hidden.scale, element.timing.durationMs));
        together->addAnimation(
            tween(element.symbol, "shift", revealed ? 0 : element.hidden.shift, element.timing.durationMs));
    }
    auto* sequence = new QSequentialAnimationGroup(this);
    sequence->addPause(element.timing.delayMs);
    sequence->addAnimation(together);
    return sequence;
}

void OnboardingReveal::apply(bool revealed, bool reduceMotion)
{
    if (revealed == m_revealed && m_animations.isEmpty())
        return;
    m_revealed = revealed;
    for (const QPointer<QAbstractAnimation>& running : std::as_const(m_animations)) {
        if (running)
            running->stop();
    }
    m_animations.clear();
    for (const Element& element : std::as_const(m_elements)) {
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
            return candidate.effect->opacity();
    }
    return 1;
}

} // namespace lv
