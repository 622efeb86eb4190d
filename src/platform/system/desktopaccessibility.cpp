/*
 * Applies one desktop setting, matched by namespace and key together, to a copy of the current
 * values.
 */
#include "platform/system/desktopaccessibility.h"

namespace lv {

DesktopAccessibility DesktopAccessibility::withSetting(const QString& settingNamespace, const QString& key,
                                                       const QVariant& value) const
{
    if (value.metaType() != QMetaType::fromType<bool>())
        return *this;
    DesktopAccessibility next = *this;
    // The desktop's switch has the opposite sense: enable-animations false gives reduceMotion
    // true, while high-contrast is taken over as it is.
    if (settingNamespace == QLatin1String(kInterfaceNamespace) && key == QLatin1String(kAnimationsKey))
        next.reduceMotion = !value.toBool();
    else if (settingNamespace == QLatin1String(kA11yNamespace) && key == QLatin1String(kHighContrastKey))
        next.increasedContrast = value.toBool();
    return next;
}

} // namespace lv
