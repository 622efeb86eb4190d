/*
 * Holds desktop accessibility settings in memory and signals when a test changes them.
 */
#pragma once

#include "platform/system/desktopaccessibilitysource.h"

namespace lv::test {

// Desktop settings the test sets.
class FakeDesktopAccessibility : public DesktopAccessibilitySource {
public:
    DesktopAccessibility current() const override { return m_current; }
    void set(const DesktopAccessibility& settings)
    {
        if (settings == m_current)
            return;
        // Stored before the signal, so a slot that reads current() gets the new settings.
        m_current = settings;
        emit changed();
    }

private:
    DesktopAccessibility m_current;
};

} // namespace lv::test
