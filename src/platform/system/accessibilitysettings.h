#pragma once

#include "platform/system/lvaccessibilityoverrides.h"

#include <QObject>

namespace lv {

class DesktopAccessibilitySource;

// The effective accessibility decisions every view reads: the override when set,
// otherwise the desktop's setting. Holds no widget. Main thread.
class AccessibilitySettings : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool reduceMotion READ reduceMotion NOTIFY reduceMotionChanged)
    Q_PROPERTY(bool reduceTransparency READ reduceTransparency NOTIFY reduceTransparencyChanged)
    Q_PROPERTY(bool increasedContrast READ increasedContrast NOTIFY increasedContrastChanged)

public:
    // `source` must outlive this object.
    explicit AccessibilitySettings(DesktopAccessibilitySource& source, QObject* parent = nullptr);

    bool reduceMotion() const { return m_reduceMotion; }
    bool reduceTransparency() const { return m_reduceTransparency; }
    bool increasedContrast() const { return m_increasedContrast; }

    DesktopAccessibilitySource& source() const { return m_source; }
    const LVAccessibilityOverrides& overrides() const { return m_overrides; }
    void setOverrides(const LVAccessibilityOverrides& overrides);

signals:
    void reduceMotionChanged();
    void reduceTransparencyChanged();
    void increasedContrastChanged();

private:
    void update();

    DesktopAccessibilitySource& m_source;
    LVAccessibilityOverrides m_overrides;
    bool m_reduceMotion = false;
    bool m_reduceTransparency = false;
    bool m_increasedContrast = false;
};

} // namespace lv
