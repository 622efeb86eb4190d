#pragma once

#include "ui/design/animationslot.h"

#include <QObject>
#include <QPointer>

namespace lv {

class AccessibilitySettings;
class SymbolView;

// Changes a view's symbol with a cross-fade; under reduce motion the new symbol
// shows at once.
class SymbolReplaceModifier : public QObject {
    Q_OBJECT

public:
    // `settings` must outlive this object, which the view owns.
    SymbolReplaceModifier(SymbolView* view, const AccessibilitySettings& settings);

    void replace(const QString& symbol);
    bool isAnimating() const { return m_animation.isRunning(); }

private:
    void finish();

    QPointer<SymbolView> m_view;
    const AccessibilitySettings& m_settings;
    AnimationSlot m_animation;
};

} // namespace lv
