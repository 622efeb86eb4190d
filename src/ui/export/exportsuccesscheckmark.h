#pragma once

#include "ui/design/symbolview.h"

namespace lv {

class AccessibilitySettings;
class SymbolBounceModifier;

// The green check of a summary without problems: it bounces once when first shown,
// never under reduce motion. One checkmark per summary.
class ExportSuccessCheckmark : public SymbolView {
    Q_OBJECT

public:
    explicit ExportSuccessCheckmark(const AccessibilitySettings& settings, QWidget* parent = nullptr);

    bool didBounce() const { return m_didBounce; }
    bool isBouncing() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    const AccessibilitySettings& m_settings;
    SymbolBounceModifier* m_bounce;
    bool m_didBounce = false;
};

} // namespace lv
