#pragma once

#include <QString>
#include <QVariant>

namespace lv {

// The desktop's accessibility settings as the views need them.
struct DesktopAccessibility {
    bool reduceMotion = false;
    bool reduceTransparency = false;
    bool increasedContrast = false;

    static constexpr auto kInterfaceNamespace = "org.gnome.desktop.interface";
    static constexpr auto kAnimationsKey = "enable-animations";
    static constexpr auto kA11yNamespace = "org.gnome.desktop.a11y.interface";
    static constexpr auto kHighContrastKey = "high-contrast";

    // This value with one desktop setting applied; settings it does not follow, and
    // values that are not booleans, leave it as it is.
    DesktopAccessibility withSetting(const QString& settingNamespace, const QString& key, const QVariant& value) const;

    friend bool operator==(const DesktopAccessibility&, const DesktopAccessibility&) = default;
};

} // namespace lv
