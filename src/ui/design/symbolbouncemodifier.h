#pragma once

#include "ui/design/animationslot.h"
#include "ui/design/lvmotion.h"

#include <QObject>
#include <QPointer>
#include <QVariant>

namespace lv {

class AccessibilitySettings;
class SymbolView;

// Pulses a symbol each time its trigger changes; never under reduce motion.
class SymbolBounceModifier : public QObject {
    Q_OBJECT

public:
    // `settings` must outlive this object, which the view owns.
    SymbolBounceModifier(SymbolView* view, const AccessibilitySettings& settings,
                         LVMotion::SymbolBounce style = LVMotion::bounce());

    void setTrigger(const QVariant& trigger);
    bool isAnimating() const { return m_animation.isRunning(); }

private:
    void stop();

    QPointer<SymbolView> m_view;
    const AccessibilitySettings& m_settings;
    LVMotion::SymbolBounce m_style;
    QVariant m_trigger;
    AnimationSlot m_animation;
};

} // namespace lv
