/*
 * Shows a green check symbol that bounces on its first show with motion allowed.
 */
#include "ui/export/exportsuccesscheckmark.h"

#include "platform/system/accessibilitysettings.h"
#include "ui/design/lvpalette.h"
#include "ui/design/symbolbouncemodifier.h"

namespace lv {

ExportSuccessCheckmark::ExportSuccessCheckmark(const AccessibilitySettings& settings, QWidget* parent)
    : SymbolView(QStringLiteral("checkmark.circle.fill"), 14, parent)
    , m_settings(settings)
    , m_bounce(new SymbolBounceModifier(this, settings))
{
    setColour(LvPalette::green());
}

bool ExportSuccessCheckmark::isBouncing() const
{
    return m_bounce->isAnimating();
}

void ExportSuccessCheckmark::showEvent(QShowEvent* event)
{
    SymbolView::showEvent(event);
    // Returning under reduce motion leaves m_didBounce unset, so a later show can still bounce
    // once the setting is off.
    if (m_didBounce || m_settings.reduceMotion())
        return;
    m_didBounce = true;
    m_bounce->setTrigger(true);
}

} // namespace lv
