/*
 * Swaps a view's symbol by animating replaceProgress from 0 to 1 after beginReplace() has set up
 * the outgoing and incoming symbols. The end of the animation and a switch to reduced motion both
 * go through finish(), whose progress of 1 makes the view drop the old symbol.
 */
#include "ui/design/symbolreplacemodifier.h"

#include "platform/system/accessibilitysettings.h"
#include "ui/design/lvmotion.h"
#include "ui/design/symbolview.h"

#include <QPropertyAnimation>

namespace lv {

SymbolReplaceModifier::SymbolReplaceModifier(SymbolView* view, const AccessibilitySettings& settings)
    : QObject(view)
    , m_view(view)
    , m_settings(settings)
{
    whenMotionReduced(m_settings, this, [this] { finish(); });
}

void SymbolReplaceModifier::replace(const QString& symbol)
{
    // During a fade the view already reports the incoming symbol, so asking for it again doesn't
    // restart the fade.
    if (!m_view || symbol == m_view->symbol())
        return;
    if (m_settings.reduceMotion()) {
        m_view->setSymbol(symbol);
        return;
    }
    m_view->beginReplace(symbol);
    auto* animation = m_animation.replace(new QPropertyAnimation(m_view, "replaceProgress", this));
    animation->setDuration(LVMotion::fade().durationMs);
    animation->setEasingCurve(LVMotion::fade().curve);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    connect(animation, &QAbstractAnimation::finished, this, &SymbolReplaceModifier::finish);
    animation->start();
}

void SymbolReplaceModifier::finish()
{
    m_animation.end();
    if (m_view)
        m_view->setReplaceProgress(1);
}

} // namespace lv
