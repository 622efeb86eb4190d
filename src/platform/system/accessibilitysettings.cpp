/*
 * Works out each flag as the host's override or else the desktop's value whenever either side
 * changes, and signals only the flags that moved.
 */
#include "platform/system/accessibilitysettings.h"

#include "platform/async/mainthread.h"
#include "platform/system/desktopaccessibilitysource.h"

namespace lv {

namespace {

void assign(bool& stored, bool value, AccessibilitySettings* settings, void (AccessibilitySettings::*changed)())
{
    if (stored == value)
        return;
    // Stored before the signal, so a slot that reads the getter sees the new value.
    stored = value;
    emit(settings->*changed)();
}

} // namespace

AccessibilitySettings::AccessibilitySettings(DesktopAccessibilitySource& source, QObject* parent)
    : QObject(parent)
    , m_source(source)
{
    connect(&m_source, &DesktopAccessibilitySource::changed, this, &AccessibilitySettings::update);
    // The source signals only later changes, so the present values are taken here.
    update();
}

void AccessibilitySettings::setOverrides(const LVAccessibilityOverrides& overrides)
{
    assertMainThread();
    m_overrides = overrides;
    update();
}

void AccessibilitySettings::update()
{
    const DesktopAccessibility desktop = m_source.current();
    // An override of false counts as set: value_or then gives false even while the desktop asks
    // for reduced motion.
    assign(m_reduceMotion, m_overrides.reduceMotion.value_or(desktop.reduceMotion), this,
           &AccessibilitySettings::reduceMotionChanged);
    assign(m_reduceTransparency, m_overrides.reduceTransparency.value_or(desktop.reduceTransparency), this,
           &AccessibilitySettings::reduceTransparencyChanged);
    assign(m_increasedContrast, m_overrides.increasedContrast.value_or(desktop.increasedContrast), this,
           &AccessibilitySettings::increasedContrastChanged);
}

} // namespace lv
